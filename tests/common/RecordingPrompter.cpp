/*
 * Stands in for the prompter. Each message is appended to messages, and onMessage, if set, is then
 * called with the stored entry. Questions are answered from the answers queue.
 */
#include "common/RecordingPrompter.h"

namespace quillon::test {

void RecordingPrompter::record(Kind kind, const QString& text)
{
    messages.append({kind, text});
    if (onMessage)
        onMessage(messages.back());
}

void RecordingPrompter::Information(QWidget*, const QString& text)
{
    record(Kind::Information, text);
}

void RecordingPrompter::Warning(QWidget*, const QString& text)
{
    record(Kind::Warning, text);
}

void RecordingPrompter::Error(QWidget*, const QString& text)
{
    record(Kind::Error, text);
}

bool RecordingPrompter::Question(QWidget*, const QString& text)
{
    record(Kind::Question, text);
    // takeFirst removes the answer it uses, so each prepared answer serves one question. Once the
    // queue is empty, every question gets defaultAnswer.
    return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
}

QStringList RecordingPrompter::texts() const
{
    QStringList out;
    for (const auto& m : messages)
        out << m.text;
    return out;
}

} // namespace quillon::test
