#include "common/RecordingPrompter.h"

namespace quillon::test {

void RecordingPrompter::record(Kind kind, const QString& text)
{
    messages.append({kind, text});
    if (onMessage)
        onMessage(messages.back());
}

void RecordingPrompter::information(QWidget*, const QString& text)
{
    record(Kind::Information, text);
}

void RecordingPrompter::warning(QWidget*, const QString& text)
{
    record(Kind::Warning, text);
}

void RecordingPrompter::error(QWidget*, const QString& text)
{
    record(Kind::Error, text);
}

bool RecordingPrompter::question(QWidget*, const QString& text)
{
    record(Kind::Question, text);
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
