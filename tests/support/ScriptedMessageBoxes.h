/*
 * Records each message box the program would show and answers it without a user. Constructing the
 * object makes it the MessageBox handler, and destroying it clears the handler, whatever is set by
 * then. Both show() and showDetailed() append a Box and then ask answer(), which calls onShow and
 * then takes the next scripted answer or a default.
 */
#pragma once

#include "ui/common/MessageBox.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Stands in for the real message boxes: records every box and answers from a script.
// Boxes without a scripted answer get OK, or Cancel/No on a question.
class ScriptedMessageBoxes : public MessageBox::Handler {
public:
    struct Box {
        QString text;
        QString title;
        MessageBox::Buttons buttons;
        std::optional<MessageBox::Answer> defaultButton; // none: the toolkit's own choice
        QString details; // shown under the text
    };

    ScriptedMessageBoxes() { MessageBox::setHandler(this); }
    ~ScriptedMessageBoxes() override { MessageBox::setHandler(nullptr); }

    MessageBox::Answer show(const QString& text, const QString& title, MessageBox::Buttons buttons,
        std::optional<MessageBox::Answer> defaultButton) override
    {
        boxes.append({ text, title, buttons, defaultButton, QString() });
        return answer();
    }
    MessageBox::Answer showDetailed(const QString& text, const QString& details, const QString& title) override
    {
        // A detailed box is recorded as Ok-only with no default button, so unscripted it is
        // answered Ok.
        boxes.append({ text, title, MessageBox::Buttons::Ok, std::nullopt, details });
        return answer();
    }

    QStringList texts() const
    {
        QStringList out;
        for (const Box& b : boxes)
            out << b.text;
        return out;
    }
    void clear() { boxes.clear(); }

    QList<Box> boxes;
    QList<MessageBox::Answer> answers;
    std::function<void(const Box&)> onShow;

private:
    MessageBox::Answer answer()
    {
        // The buttons are read before onShow runs, since onShow may clear or add to boxes, and the
        // answer must fit the box being answered.
        const MessageBox::Buttons buttons = boxes.last().buttons;
        if (onShow)
            onShow(boxes.last());
        // Scripted answers are used in order, one per box, whatever buttons that box has: a Yes
        // queued for an Ok box is still returned.
        if (!answers.isEmpty())
            return answers.takeFirst();
        switch (buttons) {
        case MessageBox::Buttons::Ok:
            return MessageBox::Answer::Ok;
        case MessageBox::Buttons::YesNo:
            return MessageBox::Answer::No;
        case MessageBox::Buttons::YesNoCancel:
            return MessageBox::Answer::Cancel;
        }
        return MessageBox::Answer::Ok;
    }
};
