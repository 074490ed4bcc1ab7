// MessageDlg: one replaceable handler, the headless answer, and calls from a
// worker thread.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/ui/Application.h"
#include "platform/runtime/Threads.h"

namespace {

// SetMessageDlgHandler returns the handler it replaces. The handler is shared state, and this one
// captures locals by reference, so it must be swapped out before the test returns.
TEST(DialogTest, AHandlerIsReplacedAndRestored) {
    std::string seen;
    zp::TMessageDlgHandler previous = zp::SetMessageDlgHandler([&](const std::string& message, zp::TMsgDlgType type,
                                                                   zp::TMsgDlgButtons buttons) {
        seen = message;
        EXPECT_EQ(type, zp::mtError);
        EXPECT_EQ(buttons, (zp::TMsgDlgButtons{zp::mbAbort, zp::mbIgnore}));
        return zp::mrIgnore;
    });
    EXPECT_EQ(zp::MessageDlg("Continue?", zp::mtError, {zp::mbAbort, zp::mbIgnore}, 0), zp::mrIgnore);
    EXPECT_EQ(seen, "Continue?");
    // Restoring the old handler hands back the one installed above, which still works when called
    // directly.
    zp::TMessageDlgHandler mine = zp::SetMessageDlgHandler(previous);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine("again", zp::mtError, {zp::mbAbort, zp::mbIgnore}), zp::mrIgnore);
}

// Named after the host program (this test), not after the library.
TEST(DialogTest, HeadlessTheMessageGoesToStderrAsAClosedBox) {
    // With no handler set, MessageDlg falls through to the backend; the headless one prints the
    // text and answers mrNone, as if the box had been closed without a choice.
    zp::TMessageDlgHandler previous = zp::SetMessageDlgHandler(nullptr);
    ::testing::internal::CaptureStderr();
    const int answer = zp::MessageDlg("There was an error", zp::mtError, {zp::mbAbort}, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "platform_dialogs_test: There was an error\n");
    EXPECT_EQ(answer, zp::mrNone);
    zp::SetMessageDlgHandler(previous);
}

TEST(DialogTest, AHandlerIsCalledFromAWorkerThread) {
    std::atomic<bool> onWorker{false};
    zp::TMessageDlgHandler previous = zp::SetMessageDlgHandler([&](const std::string&, zp::TMsgDlgType, zp::TMsgDlgButtons) {
        // The handler runs on the thread that asks. The main thread sits in join without serving
        // synchronized calls, so a marshalled handler would never finish.
        onWorker = !zp::IsMainThread();
        return zp::mrAbort;
    });
    // A plain int will do, because it is read only after join.
    int answer = 0;
    std::thread worker([&] { answer = zp::MessageDlg("from a worker", zp::mtError, {zp::mbAbort}, 0); });
    worker.join();
    EXPECT_TRUE(onWorker);
    EXPECT_EQ(answer, zp::mrAbort);
    zp::SetMessageDlgHandler(previous);
}

// A windowed backend gets its boxes on the main thread, whoever asks.
class TBoxBackend : public zp::TBackend {
public:
    const char* Name() const override { return "boxes"; }
    void PumpEvents(int) override {}
    int MessageBox(const std::string&, zp::TMsgDlgType, zp::TMsgDlgButtons) override {
        // Records the thread it is called on, which the test compares with the thread that asked.
        onMain = zp::IsMainThread();
        return zp::mrRetry;
    }
    std::atomic<bool> onMain{false};
};

TEST(DialogTest, AWindowedBackendIsAskedOnTheMainThread) {
    zp::TMessageDlgHandler previous = zp::SetMessageDlgHandler(nullptr);
    auto backend = std::make_unique<TBoxBackend>();
    // Ownership moves to the application on the next line, so this pointer is used only until
    // UseHeadless replaces the backend.
    TBoxBackend* boxes = backend.get();
    zp::Application->UseBackend(std::move(backend), true);
    // Atomic because the main thread polls it while the worker writes; 0 stands for no answer yet.
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = zp::MessageDlg("marshalled", zp::mtWarning, {zp::mbRetry}, 0); });
    // The worker waits for the main thread to show the box, and CheckSynchronize is what runs that
    // request. Joining first would leave both threads waiting.
    for (int i = 0; i < 5000 && answer == 0; ++i) zp::CheckSynchronize(1);
    worker.join();
    EXPECT_EQ(answer, zp::mrRetry);
    EXPECT_TRUE(boxes->onMain);
    zp::Application->UseHeadless();
    zp::SetMessageDlgHandler(previous);
}

// Return and Escape on the unknown-chunk question must not pick Abort, which ends the program.
TEST(DialogTest, TheKeyboardDefaultIsTheCautiousButton) {
    // Ignore wins over Retry and Abort, Retry over Abort, Cancel over OK and No over Yes; Abort is
    // the default only when it stands alone.
    const struct {
        zp::TMsgDlgButtons buttons;
        zp::TMsgDlgBtn expected;
    } cases[] = {
        {{zp::mbAbort, zp::mbIgnore}, zp::mbIgnore},
        {{zp::mbAbort, zp::mbRetry, zp::mbIgnore}, zp::mbIgnore},
        {{zp::mbAbort, zp::mbRetry}, zp::mbRetry},
        {{zp::mbOK, zp::mbCancel}, zp::mbCancel},
        {{zp::mbYes, zp::mbNo}, zp::mbNo},
        {{zp::mbAbort}, zp::mbAbort},
    };
    for (const auto& c : cases) EXPECT_EQ(zp::KeyboardDefault(c.buttons), c.expected) << int(c.expected);
}

}  // namespace
