// A text that acts as a link to an output's folder or plug-in: the pointing hand over it,
// and its action sent on the press itself, not on release.
#pragma once

#include <QLabel>

#include <memory>

class OutputModel;

class QvOpenLinkTextField : public QLabel {
    Q_OBJECT
public:
    explicit QvOpenLinkTextField(QWidget* parent = nullptr);

    std::shared_ptr<OutputModel> outputModel() const { return mOutputModel; }
    void setOutputModel(std::shared_ptr<OutputModel> output) { mOutputModel = std::move(output); }

signals:
    void action(QvOpenLinkTextField* field);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<OutputModel> mOutputModel;
};
