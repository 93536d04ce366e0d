// Closing the program while twenty lookups wait on a silent service: the window closes at
// once and the process ends long before any request bound, by each way of closing it, with
// nothing reported by a sanitizer.

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// Far under the child's request bound of a minute; the program's own aim is one second.
constexpr int kGenerousMs = 15000;

struct Closed {
    bool ended = false;
    int exitCode = -1;
    qint64 ms = -1;
    QByteArray errors;
};

Closed closeChild(const QString &how) {
    Closed result;
    QProcess child;
    child.setProgram(QStringLiteral(VT_CLOSE_CHILD));
    child.setArguments({how});
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains("QT_QPA_PLATFORM"))
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(environment);
    child.start();
    if (!child.waitForStarted(30000))
        return result;
    QElapsedTimer clock;
    const QByteArray mark = how == "sigterm" ? "ready" : "closing";
    QByteArray seen;
    while (!seen.contains(mark)) {
        if (!child.waitForReadyRead(60000))
            return result;
        seen += child.readAllStandardOutput();
    }
    clock.start();
    if (how == "sigterm")
        ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
    result.ended = child.waitForFinished(kGenerousMs);
    result.ms = clock.elapsed();
    if (!result.ended) {
        child.kill();
        child.waitForFinished();
    }
    result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    result.errors = child.readAllStandardError();
    return result;
}

TEST(ClosingTheProgram, EndsAtOnceWithTwentyLookupsInFlight) {
    for (const QString how : {"close", "ctrl-q", "sigterm"}) {
        SCOPED_TRACE(how.toStdString());
        const Closed closed = closeChild(how);
        ASSERT_TRUE(closed.ended) << "still running after " << closed.ms << " ms";
        EXPECT_EQ(closed.exitCode, 0);
        EXPECT_LT(closed.ms, kGenerousMs);
        EXPECT_FALSE(closed.errors.contains("Sanitizer")) << closed.errors.toStdString();
        std::printf("closed by %s in %lld ms\n", qPrintable(how),
                    static_cast<long long>(closed.ms));
        RecordProperty(how.toStdString() + "_ms", static_cast<int>(closed.ms));
    }
}

} // namespace
