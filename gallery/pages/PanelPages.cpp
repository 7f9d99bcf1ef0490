// The preset panels' pictures: every kind at every size, unselected and selected.
#include "GalleryPage.h"
#include "PanelIBCell.h"

#include <QPainter>

namespace {

// An empty plug-in ID stands for a plain file output on this page.
OutputModelPtr makeOutput(const QString& title, const QString& pluginID = QString())
{
    auto output = std::make_shared<OutputModel>();
    output->output_WholeModel()->setTitle(title);
    output->setPluginID(pluginID);
    return output;
}

InputModelPtr makeInput(const QString& title)
{
    auto input = std::make_shared<InputModel>();
    input->input_WholeModel()->setTitle(title);
    return input;
}

// Builds a job whose second output, if there is one, belongs to a plug-in. A job with two or three
// outputs thus mixes both kinds, while one with a single output shows a file output only.
JobModelPtr makeJob(const QString& title, int outputs, bool hasInput = true)
{
    auto job = std::make_shared<JobModel>();
    job->job_WholeModel()->setTitle(title);
    // Without an input the list is never set, which gives the empty input list shown in the last
    // row.
    if (hasInput)
        job->setJobInputModel_List({makeInput(QStringLiteral("In"))});
    QList<OutputModelPtr> list;
    for (int i = 0; i < outputs; ++i)
        list << makeOutput(QStringLiteral("Out"), i == 1 ? QStringLiteral("Archive.plugin") : QString());
    job->setJobOutputModel_List(list);
    return job;
}

// A plug-in that describes itself and has file formats; a scanner of several buttons.
PanelPaintEnv galleryEnv()
{
    PanelPaintEnv env;
    // Answers only for an output with a plug-in ID that asks for its description; other requests
    // get an empty string.
    env.pluginText = [](const QString& pluginID, int type) {
        return (!pluginID.isEmpty() && type == PanelIBCell::kPluginInfoDescription) ? QStringLiteral("Sends to the archive")
                                                                                    : QString();
    };
    // The return type is spelled out because the two returns differ in type. An empty optional
    // means that there is no answer, which is distinct from false.
    env.pluginFlag = [](const QString& pluginID, int type) -> std::optional<bool> {
        if (pluginID.isEmpty() || type != PanelIBCell::kPluginInfoShowsFileFormat)
            return std::nullopt;
        return true;
    };
    env.isSupportedMultiDeviceBtns = true;
    return env;
}

}  // namespace

QWidget* makePanelPicturesPage()
{
    // The models and the environment are made anew on each repaint, so no state is carried from
    // one paint to the next.
    return paintedPage(QSize(1580, 1320), [](QPainter& p) {
        const PanelPaintEnv env = galleryEnv();
        const char* sizeNames[] = {"small", "medium", "large"};
        qreal y = 8;
        // The index serves both as the size type passed to PanelIBCell and as the place of its
        // name in the table. Each size makes one row of six: input and output, normal then
        // selected, followed by two jobs.
        for (int t = 0; t < 3; ++t) {
            const QString size = QLatin1String(sizeNames[t]);
            QList<std::pair<PanelModelPtr, QString>> panels;
            for (bool selected : {false, true}) {
                const QString state = selected ? QStringLiteral("selected") : QStringLiteral("normal");
                const auto input = makeInput(QStringLiteral("Colour 300 dpi"));
                input->setIsSelected(selected);
                panels.append({input, QStringLiteral("input, %1, %2").arg(size, state)});
                // The selected pass also swaps the file output for a plug-in one, so the pair
                // shows both kinds without taking more room.
                const auto output = makeOutput(selected ? QStringLiteral("Archive") : QStringLiteral("Documents"),
                                               selected ? QStringLiteral("Archive.plugin") : QString());
                output->setIsSelected(selected);
                panels.append({output, QStringLiteral("%1 output, %2, %3").arg(selected ? QStringLiteral("plug-in") : QStringLiteral("file"), size, state)});
            }
            for (bool selected : {false, true}) {
                // The selected job gets the overlong title, to show how a title that does not fit
                // its strip is drawn.
                const auto job = makeJob(selected ? QStringLiteral("A job title far too long for its strip") : QStringLiteral("Invoices"), 2);
                job->setIsSelected(selected);
                // The caption counts differently from the status: the value 4 is shown as button
                // 3, so the two must be changed together.
                job->setScanBtnStatus(selected ? 4 : JobModel::ScanBtn_None);
                job->setIsContinueScan(selected);
                // Set opposite to the continue-scan flag, so each of the two marks appears on one
                // job of the pair.
                job->setIsImageProcess(!selected);
                panels.append({job, QStringLiteral("job, %1, %2%3").arg(size, selected ? QStringLiteral("selected") : QStringLiteral("normal"),
                                                                        selected ? QStringLiteral(", button 3") : QString())});
            }
            qreal x = 8;
            qreal rowHeight = 0;
            for (const auto& [item, caption] : panels) {
                // The size depends on the item as well as on the size type, so it is asked for
                // each panel.
                const QSizeF s = PanelIBCell::makePanelSize(item.get(), t);
                // The frame is given in page coordinates, without moving the painter first.
                PanelIBCell::drawPanel(p, QRectF(QPointF(x, y), s), *item, t, env);
                galleryCaption(p, QRectF(x, y + s.height() + 2, qMax<qreal>(s.width(), 150), 16), caption);
                // Steps by at least 150, the width allowed for the caption, so that captions of
                // narrow panels do not run into each other.
                x += qMax<qreal>(s.width(), 150) + 12;
                rowHeight = qMax(rowHeight, s.height());
            }
            // The captions end 18 below the tallest panel, which leaves 10 before the next row.
            y += rowHeight + 28;
        }
        // The other job shapes: one and three outputs, and an empty input list.
        qreal x = 8;
        // Each entry carries its own size type, so this row mixes sizes. It starts at the y left
        // by the large row and is the last, so its height is not tracked.
        const QList<std::tuple<JobModelPtr, int, QString>> jobs = {
            {makeJob(QStringLiteral("One output"), 1), 1, QStringLiteral("job, 1 output, medium")},
            {makeJob(QStringLiteral("Three outputs"), 3), 0, QStringLiteral("job, 3 outputs, small")},
            {makeJob(QStringLiteral("Three outputs"), 3), 2, QStringLiteral("job, 3 outputs, large")},
            {makeJob(QStringLiteral("No input"), 2, false), 1, QStringLiteral("job, no input, medium")},
        };
        for (const auto& [job, t, caption] : jobs) {
            const QSizeF s = PanelIBCell::makePanelSize(job.get(), t);
            PanelIBCell::drawPanel(p, QRectF(QPointF(x, y), s), *job, t, env);
            galleryCaption(p, QRectF(x, y + s.height() + 2, s.width(), 16), caption);
            // Steps by the panel's own width, to which the caption is also held here.
            x += s.width() + 16;
        }
    });
}
