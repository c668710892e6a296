/*
 * Hands every widget operation to the UI channel, so it runs on the widget's thread: call makes
 * the worker wait, post lets it go on. The output box keeps bytes_ as the model and shown_ as the
 * text last given to the view. A contentsChanged watch marks user edits, while applying_ keeps the
 * tool's own writes from counting. Reads give bytes_ unless the view's text differs from shown_.
 * Appends insert only the new tail where they can.
 */
#include "app/qt/qt_boxes.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "app/qt/qt_text.h"

namespace tessaly {

QtOutputBox::QtOutputBox(QPlainTextEdit* view, std::shared_ptr<UiChannel> channel)
    : channel_(std::move(channel)), view_(view) {
    // The watch fires on every document change; the tool sets applying_ around its own writes, so
    // only the user's changes set edited_.
    editWatch_ =
        QObject::connect(view_->document(), &QTextDocument::contentsChanged, view_, [this] {
            if (!applying_) {
                edited_ = true;
            }
        });
}

QtOutputBox::~QtOutputBox() {
    // The connection's context is the view, which can outlive this box; without this, a later
    // change would run the lambda on a destroyed box.
    QObject::disconnect(editWatch_);
}

Text QtOutputBox::currentBytes() const {
    if (!edited_) {
        return bytes_;
    }
    const QString now = view_->toPlainText();
    // An edit that was taken back leaves the bytes as they were.
    return now == shown_ ? bytes_ : boxTextOf(now);
}

void QtOutputBox::showWhole() {
    applying_ = true;
    view_->setPlainText(shown_);
    applying_ = false;
    shown_ = view_->toPlainText();  // as the document holds it, for the edit test above
}

void QtOutputBox::setText(std::string_view text) {
    channel_->call([&] {
        bytes_.assign(text);
        edited_ = false;
        shown_ = displayTextOf(bytes_);
        showWhole();
    });
}

Text QtOutputBox::readText() {
    Text result;
    channel_->call([&] { result = currentBytes(); });
    return result;
}

void QtOutputBox::appendText(std::string_view text) {
    channel_->call([&] {
        // edited_ alone may stem from an edit that was taken back; only a view text that differs
        // from shown_ counts as a change.
        const bool userChanged = edited_ && view_->toPlainText() != shown_;
        bytes_ = currentBytes();
        bytes_.append(text);
        edited_ = false;
        const QString before = shown_;
        shown_ = displayTextOf(bytes_);
        // Usually the view only grows and the tail is inserted at the end. Where the
        // appended bytes complete a character or a line end of the text before them, or
        // the user had changed the box, the whole text is shown afresh.
        const bool grows = !userChanged && shown_.startsWith(before);
        // A case for the redraw: text that ends in half of a two-byte character shows U+FFFD
        // there; appending the second byte replaces it, so shown_ no longer starts with before.
        if (!grows) {
            showWhole();
        }
        QTextCursor cursor = view_->textCursor();
        cursor.movePosition(QTextCursor::End);
        if (grows) {
            applying_ = true;
            cursor.insertText(shown_.mid(before.size()));
            applying_ = false;
            shown_ = view_->toPlainText();
        }
        // In both paths the caret ends at the end of the text, so the view follows the newest
        // output.
        view_->setTextCursor(cursor);
        view_->ensureCursorVisible();
    });
}

void QtOutputBox::caretToStart() {
    channel_->call([&] {
        QTextCursor cursor = view_->textCursor();
        cursor.movePosition(QTextCursor::Start);
        view_->setTextCursor(cursor);
        view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->minimum());
        view_->ensureCursorVisible();
    });
}

void QtOutputBox::hold(const std::function<void(OutputBox&)>& operation) {
    // The whole operation runs inside a single channel call, so no other write can come between
    // its steps.
    channel_->call([&] { operation(*this); });
}

Text QtDomainBox::readText() {
    Text result;
    channel_->call([&] { result = boxTextOf(view_->text()); });
    return result;
}

namespace {

QMessageBox* ownerlessBox(std::string_view caption, std::string_view text) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, displayTextOf(caption), displayTextOf(text),
                                QMessageBox::Ok, nullptr);
    // Plain text, so that markup-like characters in the caption or text show as they are.
    box->setTextFormat(Qt::PlainText);
    return box;
}

}  // namespace

void ModalMessageBoxes::showMessage(std::string_view caption, std::string_view text) {
    QMessageBox* box = ownerlessBox(caption, text);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    // exec returns only once the box is closed; the box has no owner, so it is deleted here.
    delete box;
}

void NonModalMessageBoxes::showMessage(std::string_view caption, std::string_view text) {
    // The caption and text are copied because post returns before the lambda runs, and the
    // caller's views may be gone by then.
    channel_->post([caption = Text(caption), text = Text(text)] {
        QMessageBox* box = ownerlessBox(caption, text);
        // The box has no owner and is never waited for; closing it frees it.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
    });
}

}  // namespace tessaly
