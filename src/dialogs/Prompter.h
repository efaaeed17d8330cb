// Every message box of the program goes through this interface, so tests can
// answer them without a modal loop.
#pragma once

#include <QString>

class QWidget;

namespace quillon {

class Prompter
{
public:
    virtual ~Prompter() = default;
    // Information icon, OK button.
    virtual void information(QWidget* parent, const QString& text) = 0;
    // Warning icon, OK button.
    virtual void warning(QWidget* parent, const QString& text) = 0;
    // Error report of an operation that failed unexpectedly (e.g. an unwritable
    // settings file).
    virtual void error(QWidget* parent, const QString& text) = 0;
    // Question icon, OK and Cancel; true for OK.
    virtual bool question(QWidget* parent, const QString& text) = 0;
    // Information icon with a single "Yes" button (the product information box).
    virtual void informationYes(QWidget* parent, const QString& text) { information(parent, text); }
};

// The real one: modal QMessageBox titled with the product name "Quillon".
class MessageBoxPrompter : public Prompter
{
public:
    void information(QWidget* parent, const QString& text) override;
    void warning(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    bool question(QWidget* parent, const QString& text) override;
    void informationYes(QWidget* parent, const QString& text) override;
};

} // namespace quillon
