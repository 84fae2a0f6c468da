// Talk lines into the chat log as a server's replay brings them: each line written, then the event
// loop turns once (layout, scroll, paint). Into an empty log, and into a full one, which drops its
// oldest lines as the new ones come; beside them a rich-text view trimmed by its document's own
// block limit, one block per line.
#include "chatlog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextEdit>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLines = 1000;

QString talk(int i)
{
    return u"손님%1 : 안녕하세요, 오늘 햇살광장에서 만나요! line %2"_s.arg(i % 40).arg(i);
}

// Lines per second for kLines lines written by `write`.
double linesPerSecond(const std::function<void(int)> &write, int first)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = first; i < first + kLines; ++i) {
        write(i);
        QCoreApplication::processEvents();
    }
    return kLines / (double(clock.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const auto logWriter = [](ChatLog &log) {
        return [&log](int i) {
            log.writeLine(Qt::white, u"손님"_s, talk(i));
        };
    };
    ChatLog empty;
    empty.resize(789, 223);
    empty.show();
    const double intoEmpty = linesPerSecond(logWriter(empty), 0);

    ChatLog full;
    full.resize(789, 223);
    full.show();
    for (int i = 0; i < ChatLog::kMaxLines; ++i)
        full.writeLine(Qt::white, u"손님"_s, talk(i));
    QCoreApplication::processEvents();
    const double intoFull = linesPerSecond(logWriter(full), ChatLog::kMaxLines);

    // The document's own limit: every block past it goes on its own.
    QTextEdit capped;
    capped.setReadOnly(true);
    capped.document()->setMaximumBlockCount(ChatLog::kMaxLines);
    capped.resize(789, 223);
    capped.show();
    const auto cappedWriter = [&capped](int i) {
        QTextCursor cursor = capped.textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertText(talk(i));
        capped.setTextCursor(cursor);
    };
    for (int i = 0; i < ChatLog::kMaxLines; ++i)
        cappedWriter(i);
    QCoreApplication::processEvents();
    const double cappedFull = linesPerSecond(cappedWriter, ChatLog::kMaxLines);

    std::printf("%d talk lines into the chat log, one turn of the event loop each:\n", kLines);
    std::printf("  empty log (reference):            %8.0f lines/s\n", intoEmpty);
    std::printf("  full log (%d lines):            %8.0f lines/s   ratio full/empty %.2f\n", ChatLog::kMaxLines,
                intoFull, intoFull / intoEmpty);
    std::printf("  full view trimmed block by block: %8.0f lines/s   ratio to the empty log %.2f\n", cappedFull,
                cappedFull / intoEmpty);
    std::printf("goal: a full log takes at least 0.5 of the empty log's rate: %s\n",
                intoFull / intoEmpty >= 0.5 ? "met" : "NOT met");
    return 0;
}
