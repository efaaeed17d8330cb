// A prompter for tests: records every message and answers questions from a
// queue of prepared answers, without showing anything.
#pragma once

#include "dialogs/Prompter.h"

#include <QList>
#include <QString>
#include <functional>

namespace quillon::test {

class RecordingPrompter : public Prompter
{
public:
    enum class Kind { Information, Warning, Error, Question };
    struct Message
    {
        Kind kind;
        QString text;
    };

    void Information(QWidget* parent, const QString& text) override;
    void Warning(QWidget* parent, const QString& text) override;
    void Error(QWidget* parent, const QString& text) override;
    bool Question(QWidget* parent, const QString& text) override;
    // Nothing is open here: the request is recorded.
    void CloseInformation(const QString& prefix) override { closed << prefix; }
    QStringList closed;

    // Answers for the next questions, oldest first; when none is left the
    // default answer is given.
    QList<bool> answers;
    bool defaultAnswer = true;
    // Runs after each message is recorded (e.g. to act while a box "is open").
    std::function<void(const Message&)> onMessage;

    QList<Message> messages;
    QStringList texts() const;
    QString lastText() const { return messages.isEmpty() ? QString() : messages.back().text; }
    void clear() { messages.clear(); }

private:
    void record(Kind kind, const QString& text);
};

} // namespace quillon::test
