// Every message box of the program goes through this interface, so tests can
// answer them without a modal loop.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>

class QMessageBox;
class QWidget;

namespace quillon {

class Prompter
{
public:
    virtual ~Prompter() = default;
    // Information icon, OK button.
    virtual void Information(QWidget* parent, const QString& text) = 0;
    // Warning icon, OK button.
    virtual void Warning(QWidget* parent, const QString& text) = 0;
    // Error report of an operation that failed unexpectedly (e.g. an unwritable
    // settings file).
    virtual void Error(QWidget* parent, const QString& text) = 0;
    // Question icon, OK and Cancel; true for OK.
    virtual bool Question(QWidget* parent, const QString& text) = 0;
    // Information icon with a single "Yes" button (the product information box).
    virtual void InformationYes(QWidget* parent, const QString& text) { Information(parent, text); }
    // Closes the information boxes still open whose text begins with prefix,
    // as if OK had been clicked: what they said is no longer so.
    virtual void CloseInformation(const QString& prefix) = 0;
};

// The real one: modal QMessageBox titled with the product name "Quillon".
class MessageBoxPrompter : public Prompter
{
public:
    void Information(QWidget* parent, const QString& text) override;
    void Warning(QWidget* parent, const QString& text) override;
    void Error(QWidget* parent, const QString& text) override;
    bool Question(QWidget* parent, const QString& text) override;
    void InformationYes(QWidget* parent, const QString& text) override;
    void CloseInformation(const QString& prefix) override;

private:
    QList<QPointer<QMessageBox>> m_open; // information boxes being shown
};

} // namespace quillon
