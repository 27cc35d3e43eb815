#include "jobrunner.h"

#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// After every test, its fixture gone: no thread of ours may still be alive. A test that
// leaves one fails the whole run, by name.
class NoThreadOutlivesItsTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo &test) override
    {
        const std::string name = std::string(test.test_suite_name()) + "." + test.name();
        if (!qv::JobRunner::noThreadAlive(name.c_str()))
            offenders.push_back(name);
    }
    std::vector<std::string> offenders;
};

} // namespace

int main(int argc, char **argv)
{
    // Off screen unless a run names a platform (Windows' own, under Wine).
    const QByteArray platform = qgetenv("QUORVANE_TEST_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    auto *guard = new NoThreadOutlivesItsTest;
    ::testing::UnitTest::GetInstance()->listeners().Append(guard); // owned by the listeners
    const int code = RUN_ALL_TESTS();
    if (!guard->offenders.empty()) {
        for (const std::string &name : guard->offenders)
            std::fprintf(stderr, "thread of ours alive after %s\n", name.c_str());
        return 1;
    }
    return code;
}
