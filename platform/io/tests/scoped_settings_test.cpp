// A session's time-out and read terminator set for one scope come back on every way out of it,
// and a restore that fails is logged, not thrown over the error being unwound.
#include "platform/io/io_error.h"
#include "platform/io/scoped_settings.h"
#include "platform/io/session.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace norvik::io;

namespace {

TEST(ScopedSettings, RestoresOnNormalExitAndOnException) {
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "exception" : "normal exit");
    Session s(QStringLiteral("TCPIP0::127.0.0.1::5025::SOCKET"));
    s.setTimeout(1234);
    s.setReadTerminator(13);
    try {
      ScopedSettings kept(s);
      kept.setTimeout(500).setReadTerminator(-1);
      kept.setTimeout(700);  // a second change keeps the first value to restore
      EXPECT_EQ(s.timeout(), 700);
      EXPECT_EQ(s.readTerminator(), -1);
      if (throws) throw IoError(IoCode::Timeout, QStringLiteral("no reply"));
    } catch (const IoError &e) {
      EXPECT_TRUE(e.isTimeout());
    }
    EXPECT_EQ(s.timeout(), 1234);
    EXPECT_EQ(s.readTerminator(), 13);
  }
}

TEST(ScopedSettings, KeepsValuesThatStepsInsideTheScopeChange) {
  Session s(QStringLiteral("TCPIP0::127.0.0.1::5025::SOCKET"));
  s.setTimeout(2000);
  s.setReadTerminator(10);
  {
    ScopedSettings kept(s);
    kept.keepTimeout();
    s.setTimeout(40000);
    s.setReadTerminator(-1);  // not kept: stays as the step left it
  }
  EXPECT_EQ(s.timeout(), 2000);
  EXPECT_EQ(s.readTerminator(), -1);
}

// A session whose settings can no longer be written (an I/O server or a remote session that
// went away): a write fails once `broken` is set.
struct BrokenSession {
  int32_t timeoutMs = 2500;
  int16_t terminator = 10;
  bool broken = false;
  int32_t timeout() const { return timeoutMs; }
  int16_t readTerminator() const { return terminator; }
  void setTimeout(int32_t ms) {
    if (broken) throw IoError(IoCode::Failure, QStringLiteral("the server went away"));
    timeoutMs = ms;
  }
  void setReadTerminator(int16_t t) {
    if (broken) throw IoError(IoCode::Failure, QStringLiteral("the server went away"));
    terminator = t;
  }
};

QStringList &logged() {
  static QStringList lines;
  return lines;
}

TEST(ScopedSettings, AFailedRestoreIsLoggedAndTheScopesErrorStays) {
  QLoggingCategory::setFilterRules(QStringLiteral("norvik.io=true"));
  logged().clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
        logged() << QString::fromLatin1(context.category) + QStringLiteral(": ") + text;
      });
  BrokenSession s;
  try {
    ScopedSettings kept(s);
    kept.setTimeout(500).setReadTerminator(-1);
    s.broken = true;
    throw std::runtime_error("the read failed");
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "the read failed");
  }
  qInstallMessageHandler(previous);
  QLoggingCategory::setFilterRules(QString());

  const QString all = logged().join(u'\n');
  ASSERT_EQ(logged().size(), 2) << all.toStdString();
  for (const QString &step :
       {QStringLiteral("restore the read terminator"), QStringLiteral("restore the time-out")}) {
    const QStringList lines = logged().filter(step);
    ASSERT_EQ(lines.size(), 1) << all.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("norvik.io: "))) << all.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("the server went away"))) << all.toStdString();
  }
}

}  // namespace
