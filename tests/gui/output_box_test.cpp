// The output box protocol on the Qt widgets: the GBK bytes as the model, the widget as
// their view, the user's edits, the caret, and calls from workers.
#include <QtTest>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <atomic>
#include <functional>
#include <thread>

#include "app/qt/qt_boxes.h"
#include "text/text.h"

using namespace tessaly;

// Registers std::string with Qt's meta-type system, which QTest::addColumn<std::string> and QFETCH
// need so that data rows can carry raw bytes.
Q_DECLARE_METATYPE(std::string)

namespace {

// Runs work on a thread of its own while this thread's event loop serves its calls.
bool onWorker(const std::function<void()>& work) {
    // Set by the worker once its work returns. It is atomic because this thread polls it while the
    // worker writes it.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    QDeadlineTimer deadline(10'000);
    // qWait keeps this thread's event loop turning, so calls the worker hands to it are served
    // while the loop waits, for at most 10 seconds.
    while (!done && !deadline.hasExpired()) {
        QTest::qWait(5);
    }
    // Read before the join, so the result tells whether the work ended within the deadline.
    const bool finished = done;
    worker.join();
    return finished;
}

}  // namespace

// Checks QtOutputBox and QtDomainBox against real Qt widgets: that bytes read back unchanged, what
// the widget shows, how user edits read back, where the caret goes, and calls made from other
// threads.
class OutputBoxTest : public QObject {
    Q_OBJECT

private slots:
    void readsBackTheBytesItWasGiven_data();
    void readsBackTheBytesItWasGiven();
    void userEditsAreReadAsGbkWithCrLf();
    void editTakenBackKeepsTheBytes();
    void appendPutsTheCaretAtTheEndAndCaretToStartShowsTheTop();
    void workersCallFromTheirOwnThreads();
    void domainBoxReadsGbk();
};

void OutputBoxTest::readsBackTheBytesItWasGiven_data() {
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("view");

    // U+FFFD is what the view shows for any byte that does not form a character.
    const QString replacement(QChar(0xFFFD));
    QTest::newRow("empty") << std::string() << QString();
    QTest::newRow("ASCII") << std::string("Domain Name: EXAMPLE.COM") << "Domain Name: EXAMPLE.COM";
    QTest::newRow("GBK") << std::string("\xCE\xB4\xD6\xAA") << QString::fromUtf8("未知");
    // After two complete pairs, the last byte has no partner, so it shows as a single replacement
    // character while the bytes still read back whole.
    QTest::newRow("unknown and a stray byte")
        << std::string("\xCE\xB4\xD6\xAA\xB4") << QString::fromUtf8("未知") + replacement;
    QTest::newRow("0xFF, never part of a character") << std::string(
                                                            "a\xFF"
                                                            "b")
                                                     << "a" + replacement + "b";
    QTest::newRow("lead byte at the end") << std::string("ab\xB0") << "ab" + replacement;
    // Only the lead byte is replaced; the space that cannot follow it stays in the view, so the
    // result is replacement, " x".
    QTest::newRow("lead byte and a byte that cannot follow it")
        << std::string("\xB0 x") << replacement + " x";
    QTest::newRow("CR LF") << std::string("a\r\nb") << "a\nb";
    // CR CR LF shows as one line break, so "a\r\r\nb\r\r\n" has two lines in the view, yet
    // readText still returns both CRs.
    QTest::newRow("CR CR LF") << std::string("a\r\r\nb\r\r\n") << "a\nb\n";
    QTest::newRow("lone LF and lone CR") << std::string("a\nb\rc") << "a\nb\nc";
    // Unlike CR CR LF, two lone CRs give two line breaks.
    QTest::newRow("two CRs") << std::string("a\r\rb") << "a\n\nb";
    QTest::newRow("tab") << std::string("a\tb") << "a\tb";
}

void OutputBoxTest::readsBackTheBytesItWasGiven() {
    QFETCH(std::string, bytes);
    QFETCH(QString, view);

    QPlainTextEdit widget;
    QtOutputBox box(&widget, std::make_shared<UiChannel>());
    box.setText(bytes);
    QCOMPARE(box.readText(), bytes);
    QCOMPARE(widget.toPlainText(), view);
    // The comparison must hold only for a row whose bytes equal unknownText, so text with
    // replacement characters is never taken for it.
    QCOMPARE(sameText(box.readText(), unknownText), bytes == unknownText);

    // Appended a byte at a time, across characters and line ends: the same bytes, the same
    // view.
    box.setText("");
    // Feeding single bytes splits lead from trail bytes and CR from LF. The view must still match
    // the whole-string row, so "\r" then "\n" gives one break, not two.
    for (char byte : bytes) {
        box.appendText(std::string_view(&byte, 1));
    }
    QCOMPARE(box.readText(), bytes);
    QCOMPARE(widget.toPlainText(), view);
}

void OutputBoxTest::userEditsAreReadAsGbkWithCrLf() {
    QPlainTextEdit widget;
    QtOutputBox box(&widget, std::make_shared<UiChannel>());
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));

    // Once the user types, the box reads from the widget. CR CR LF comes back as a single CR LF,
    // and the 0xFF, shown as U+FFFD, comes back as "?".
    box.setText("a\r\r\nb\xFF");
    widget.moveCursor(QTextCursor::End);
    QTest::keyClicks(&widget, QStringLiteral("c"));
    QTest::keyClick(&widget, Qt::Key_Return);
    // Typed text beyond Latin-1, as an input method delivers it.
    QTest::sendKeyEvent(QTest::Click, &widget, Qt::Key_unknown, QString::fromUtf8("中"),
                        Qt::NoModifier);
    // The replacement character, shown for a byte that is no character, reads as "?".
    QCOMPARE(box.readText(), Text("a\r\nb?c\r\n\xD6\xD0"));

    // The next write starts from the edited text.
    box.appendText("\xCE\xB4");
    // The append lands after the edited text, so the "?" and the single CR LF stay.
    QCOMPARE(box.readText(), Text("a\r\nb?c\r\n\xD6\xD0\xCE\xB4"));
    QCOMPARE(widget.toPlainText(), QString::fromUtf8("a\nb?c\n中未"));

    // setText replaces the edited state, and bytes round-trip again, 0xFF included.
    box.setText("x\xFF");
    QCOMPARE(box.readText(), Text("x\xFF"));
}

void OutputBoxTest::editTakenBackKeepsTheBytes() {
    QPlainTextEdit widget;
    QtOutputBox box(&widget, std::make_shared<UiChannel>());
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));

    // The trailing stray byte checks that an edit taken back leaves the original bytes, not their
    // re-encoding with "?".
    box.setText("\xCE\xB4\xD6\xAA\xB4");
    widget.moveCursor(QTextCursor::End);
    QTest::keyClicks(&widget, QStringLiteral("z"));
    QTest::keyClick(&widget, Qt::Key_Backspace);
    QCOMPARE(box.readText(), Text("\xCE\xB4\xD6\xAA\xB4"));
}

void OutputBoxTest::appendPutsTheCaretAtTheEndAndCaretToStartShowsTheTop() {
    QPlainTextEdit widget;
    widget.resize(300, 120);
    QtOutputBox box(&widget, std::make_shared<UiChannel>());
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));

    box.setText("start\r\n");
    for (int i = 0; i < 100; ++i) {
        box.appendText("line\r\n");
    }
    // QTextDocument counts a final paragraph separator, so characterCount() - 1 is the position
    // just after the last character.
    QCOMPARE(widget.textCursor().position(), widget.document()->characterCount() - 1);
    QVERIFY(widget.verticalScrollBar()->value() > 0);
    // The caret after 100 appended lines must lie inside the visible viewport, not only at the end
    // of the document.
    QVERIFY(widget.viewport()->rect().contains(widget.cursorRect()));

    box.caretToStart();
    QCOMPARE(widget.textCursor().position(), 0);
    QVERIFY(!widget.textCursor().hasSelection());
    QCOMPARE(widget.verticalScrollBar()->value(), 0);
}

void OutputBoxTest::workersCallFromTheirOwnThreads() {
    QPlainTextEdit widget;
    QtOutputBox box(&widget, std::make_shared<UiChannel>());

    Text read;
    // Every box call runs on a worker while onWorker keeps this thread's event loop serving it.
    QVERIFY(onWorker([&] {
        box.setText(busyText);
        box.appendText("\r\n\xFF");
        read = box.readText();
        box.caretToStart();
    }));
    QCOMPARE(read, Text(busyText) + "\r\n\xFF");
    QCOMPARE(widget.toPlainText(), QString::fromUtf8("查询中......\n") + QChar(0xFFFD));
    QCOMPARE(widget.textCursor().position(), 0);

    // Several workers at once: each operation whole, the last write wins.
    std::vector<std::thread> workers;
    std::atomic<int> finished{0};
    // The workers give 8 × 20 = 160 setText/appendText pairs that interleave. The checks below
    // only require that the final text is one whole "worker N\r\n" line, followed by what was
    // appended.
    for (int i = 0; i < 8; ++i) {
        workers.emplace_back([&, i] {
            for (int n = 0; n < 20; ++n) {
                box.setText("worker " + std::to_string(i) + "\r\n");
                box.appendText("end");
            }
            ++finished;
        });
    }
    // QTRY_COMPARE turns the event loop while it waits, as onWorker does, so the workers' calls
    // are served before the joins.
    QTRY_COMPARE(finished.load(), 8);
    for (std::thread& worker : workers) {
        worker.join();
    }
    const Text last = box.readText();
    QVERIFY(last.rfind("worker ", 0) == 0);
    // Latin-1 decoding is enough here because every write in this test is ASCII. Only line ends
    // differ between the bytes and the view.
    QCOMPARE(widget.toPlainText(), QString::fromLatin1(last.c_str()).replace("\r\n", "\n"));
}

void OutputBoxTest::domainBoxReadsGbk() {
    QLineEdit line;
    QtDomainBox box(&line, std::make_shared<UiChannel>());
    line.setText(QString::fromUtf8("www.例子.中国"));
    // The line edit's Unicode text is read back as GBK bytes.
    QCOMPARE(box.readText(), Text("www.\xC0\xFD\xD7\xD3.\xD6\xD0\xB9\xFA"));
    line.setText(QString::fromUtf8("a😀b"));  // no GBK form: GB18030's four-byte code
    Text read;
    // Reading from a worker must give the same four-byte form as reading on the GUI thread would.
    QVERIFY(onWorker([&] { read = box.readText(); }));
    QCOMPARE(read, Text("a\x94\x39\xFC\x36"
                        "b"));
}

QTEST_MAIN(OutputBoxTest)
#include "output_box_test.moc"
