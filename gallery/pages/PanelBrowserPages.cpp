// The panel browsers as the main window sets them up: inputs small with one chosen,
// outputs medium with three chosen, the keyboard's outline on one and the title editor
// over the last, large jobs with the hover buttons over one of them.
#include "GalleryPage.h"
#include "PanelIBCell.h"
#include "PanelIBView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

class PresetSource : public ImageBrowserDataSource {
public:
    QList<PanelModelPtr> items;
    int numberOfItemsInImageBrowser(ImageBrowserView*) override { return items.size(); }
    // QList::value returns a default item, here a null pointer, for an index outside the list.
    PanelModelPtr itemAtIndex(ImageBrowserView*, int index) override { return items.value(index); }
};

PanelModelPtr galleryInput(const QString& title)
{
    auto input = std::make_shared<InputModel>();
    input->input_WholeModel()->setTitle(title);
    return input;
}

PanelModelPtr galleryOutput(const QString& title)
{
    auto output = std::make_shared<OutputModel>();
    output->output_WholeModel()->setTitle(title);
    return output;
}

// Builds a job with one input and the given number of outputs, all with placeholder titles.
PanelModelPtr galleryJob(const QString& title, int outputs, bool continueScan)
{
    auto job = std::make_shared<JobModel>();
    job->job_WholeModel()->setTitle(title);
    // The helper returns the base pointer, but the object behind it is the InputModel it has just
    // made, so the static cast back is valid. The same holds for the outputs below.
    job->setJobInputModel_List({std::static_pointer_cast<InputModel>(galleryInput(QStringLiteral("In")))});
    QList<OutputModelPtr> list;
    for (int i = 0; i < outputs; ++i)
        list << std::static_pointer_cast<OutputModel>(galleryOutput(QStringLiteral("Out")));
    job->setJobOutputModel_List(list);
    job->setIsContinueScan(continueScan);
    return job;
}

class PanelBrowsersPage : public QWidget {
public:
    PanelBrowsersPage()
    {
        setFixedSize(1200, 1040);
        setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        // The sources must be filled before addBrowser runs, as it sizes the cells from the first
        // item of the list.
        mInputs.items = {galleryInput(QStringLiteral("Colour 300 dpi")), galleryInput(QStringLiteral("Grey")),
                         galleryInput(QStringLiteral("Black and white")), galleryInput(QStringLiteral("Photos"))};
        mOutputs.items = {galleryOutput(QStringLiteral("Documents")), galleryOutput(QStringLiteral("Invoices")),
                          galleryOutput(QStringLiteral("Receipts")), galleryOutput(QStringLiteral("Mail")),
                          galleryOutput(QStringLiteral("Archive"))};
        mJobs.items = {galleryJob(QStringLiteral("Invoices to PDF"), 2, true),
                       galleryJob(QStringLiteral("Quick scan"), 1, false),
                       galleryJob(QStringLiteral("Three copies"), 3, true)};
        PanelIBView* inputs = addBrowser(layout, QStringLiteral("inputs, small: the first chosen"), mInputs, 0, 1,
                                         0xE2E2E2, 140);
        // The pointer is also kept in a member, because showEvent opens the title editor on this
        // browser.
        PanelIBView* outputs = mOutputsView = addBrowser(layout, QStringLiteral("outputs, medium: three chosen, the keyboard on the fourth, the last renamed"),
                                          mOutputs, 1, 3, 0xE2E2E2, 170);
        mJobsView = addBrowser(layout, QStringLiteral("jobs, large: hover buttons over the first"), mJobs, 2, 0,
                               0xF1F1F1, 420);
        layout->addStretch();
        // Cell selection and selection indexes are set separately: the first marks the chosen
        // presets, the second puts the keyboard on index 3, the fourth output, which is not among
        // the chosen. Both follow the reload made in addBrowser.
        inputs->setCellSelectionIndexes({0});
        outputs->setCellSelectionIndexes({0, 1, 2});
        outputs->setSelectionIndexes({3}, false, true);
    }

    // The editor reloads its browser as it closes, which must happen while the sources live.
    ~PanelBrowsersPage() override { PanelIBView::hideFieldEditor(); }

protected:
    void showEvent(QShowEvent* event) override
    {
        // The hover buttons and the editor wait until the page is shown, when the layout has given
        // the browsers their places. This runs again if the page is hidden and shown once more.
        QWidget::showEvent(event);
        mJobsView->showTools(mJobsView->panelCellAtIndex(0));
        // Index 4 is the last of the five outputs.
        mOutputsView->showFieldEditor(mOutputsView->panelCellAtIndex(4));
    }

private:
    // Adds a label and a browser to the layout, in that order, and returns the browser. The view
    // keeps working from the source after this call, so the source is passed by reference and must
    // be a member, not a local.
    PanelIBView* addBrowser(QVBoxLayout* layout, const QString& caption, PresetSource& source, qint32 sizeType,
                            qint32 selectable, quint32 shadow, int height)
    {
        layout->addWidget(new QLabel(caption));
        // Each item gets its size type and its picture before the view loads it.
        for (const PanelModelPtr& item : std::as_const(source.items)) {
            item->setPanelSizeType(sizeType);
            PanelIBCell::createPanelImage(item.get(), sizeType);
        }
        auto* view = new PanelIBView;
        view->setDataSource(&source);
        view->setAllowsMultipleSelection(false);
        view->setAllowsEmptySelection(true);
        view->setAllowsReordering(true);
        view->setIntercellSpacing(QSize(10, 10));
        view->setSelectableNumber(selectable);
        view->setShadowColor(shadow);
        // The shadow value is read as 0xRRGGBB, so 0xE2E2E2 gives an opaque grey of 226 in each
        // channel, and shadow and background share one colour.
        view->setBackgroundColor(QColor::fromRgb(shadow));
        // Job cells are sized from a model job with three outputs, the most that a job on this
        // page has, and not from the first job, which has two. The cast gives null for inputs and
        // outputs, which are sized from their first item. The list must not be empty.
        const auto sizing = galleryJob(QString(), 3, false);
        const PanelModelPtr model = dynamic_cast<JobModel*>(source.items.first().get()) ? sizing : source.items.first();
        view->setCellSize(PanelIBCell::makePanelSize(model.get(), sizeType).toSize());
        view->setFixedHeight(height);
        layout->addWidget(view);
        // Loads the items once the source, cell size and other settings are in place.
        view->reloadData();
        return view;
    }

    // These are destroyed after the destructor's body has run but before the base class deletes
    // the child views, so closing the editor belongs in that body.
    PresetSource mInputs;
    PresetSource mOutputs;
    PresetSource mJobs;
    PanelIBView* mJobsView = nullptr;
    PanelIBView* mOutputsView = nullptr;
};

}  // namespace

QWidget* makePanelBrowsersPage()
{
    return new PanelBrowsersPage;
}
