// A link of the complete window: the output it stands for and its link text, drawn blue
// and underlined with the tail cut when too long; a click reports the field.
#pragma once

#include "ElidedLabel.h"
#include "OutputModel.h"

class CompleteLinkField : public ElidedLabel {
    Q_OBJECT
public:
    explicit CompleteLinkField(QWidget* parent = nullptr);

    OutputModelPtr outputModel() const { return mOutputModel; }
    void setOutputModel(const OutputModelPtr& output) { mOutputModel = output; }
    void setLinkText(const QString& text);

signals:
    void clicked(CompleteLinkField* field);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    OutputModelPtr mOutputModel;
    bool mIsPressed = false;
};
