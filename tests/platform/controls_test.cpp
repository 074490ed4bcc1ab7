// Components and controls: ownership, design mode, painting and mouse routing.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/Threads.h"
#include "platform/ui/Application.h"

namespace {

// Global because the entries must outlive the objects that write them. Other tests destroy TNamed
// objects too, so a test that reads the list clears it first.
std::vector<std::string> gDestroyed;

class TNamed : public zp::TComponent {
public:
    TNamed(zp::TComponent* owner, const std::string& name) : zp::TComponent(owner) { Name(name); }
    // A derived destructor runs before its base's, and the base destroys the owned components;
    // hence an owner is logged ahead of its children.
    ~TNamed() override { gDestroyed.push_back(Name()); }
};

// Paints itself in its colour and records mouse traffic.
class TBox : public zp::TGraphicControl {
public:
    // The handlers capture this, which is sound because they belong to the same object. They also
    // compare the sender with it, so an event raised on behalf of another control shows up in the
    // log.
    explicit TBox(zp::TComponent* owner) : zp::TGraphicControl(owner) {
        OnMouseDown([this](zp::TObject* sender, zp::TMouseButton, zp::TShiftState, int x, int y) { Log(sender, "down", x, y); });
        OnMouseMove([this](zp::TObject* sender, zp::TShiftState, int x, int y) { Log(sender, "move", x, y); });
        OnMouseUp([this](zp::TObject* sender, zp::TMouseButton, zp::TShiftState, int x, int y) { Log(sender, "up", x, y); });
        OnClick([this](zp::TObject* sender) { Log(sender, "click", 0, 0); });
        OnDblClick([this](zp::TObject* sender) { Log(sender, "dblclick", 0, 0); });
    }
    std::vector<std::string> log;

protected:
    // Draws in the control's own coordinates; the tests then read the form's surface to see where
    // the fill landed.
    void Paint() override {
        Canvas()->Brush.Color = Color();
        Canvas()->FillRect(ClientRect());
    }

private:
    void Log(zp::TObject* sender, const char* what, int x, int y) {
        std::string entry = what;
        if (sender != this) entry += " from another sender";
        // Clicks carry no position: their handlers pass 0,0, and a plain click or dblclick entry
        // leaves it out.
        if (entry != "click" && entry != "dblclick") entry += " " + std::to_string(x) + "," + std::to_string(y);
        log.push_back(entry);
    }
};

TEST(ComponentTest, OwnedComponentsDieWithTheOwnerLastFirst) {
    gDestroyed.clear();
    auto* owner = new TNamed(nullptr, "owner");
    new TNamed(owner, "a");
    auto* b = new TNamed(owner, "b");
    new TNamed(b, "b.1");
    auto* early = new TNamed(owner, "early");
    new TNamed(owner, "c");
    // Deleting an owned component directly must unlink it, or the owner would delete it a second
    // time below.
    delete early;  // leaves its owner's list
    EXPECT_EQ(owner->Components().size(), 3u);
    delete owner;
    // After early and owner, the owner's list is emptied from the back: c, then b, which takes b.1
    // with it, then a.
    EXPECT_EQ(gDestroyed, (std::vector<std::string>{"early", "owner", "c", "b", "b.1", "a"}));
}

// A player restores what it selected into its owner form's canvas as it goes.
TEST(ComponentTest, AnOwnedComponentStillHasItsOwnerWhileItIsDestroyed) {
    // Reads Owner() inside its destructor, so the base may drop the link only after the derived
    // part is gone. The result goes to a string outside the object, as the object no longer exists
    // when it is checked.
    struct TReporter : zp::TComponent {
        TReporter(zp::TComponent* owner, std::string* seen) : zp::TComponent(owner), seen_(seen) {}
        ~TReporter() override { *seen_ = Owner() ? Owner()->Name() : "none"; }
        std::string* seen_;
    };
    std::string seenAtDeath;
    auto* owner = new TNamed(nullptr, "owner");
    new TReporter(owner, &seenAtDeath);
    delete owner;
    EXPECT_EQ(seenAtDeath, "owner");
}

TEST(ComponentTest, DesigningReachesEveryOwnedComponent) {
    zp::TComponent root(nullptr);
    auto* child = new zp::TComponent(&root);
    auto* grandchild = new zp::TComponent(child);
    // Set on the root alone; the grandchild check shows that the flag travels through more than
    // one level of ownership.
    root.SetDesigning(true);
    EXPECT_TRUE(root.ComponentState().Contains(zp::csDesigning));
    EXPECT_TRUE(grandchild->ComponentState().Contains(zp::csDesigning));
    root.SetDesigning(false);
    EXPECT_FALSE(child->ComponentState().Contains(zp::csDesigning));
}

class FormTest : public ::testing::Test {
protected:
    // The lower box covers 10 to 29 both ways, the upper one x 20 to 39 and y 15 to 34. So (12,
    // 12) lies in the lower box only, (35, 20) in the upper only, (25, 20) in both and (5, 5) in
    // neither.
    void SetUp() override {
        form_ = std::make_unique<zp::TForm>(nullptr);
        form_->SetBounds(0, 0, 60, 40);
        form_->Color(zp::clWhite);
        lower_ = new TBox(form_.get());
        lower_->SetBounds(10, 10, 20, 20);
        lower_->Color(zp::clRed);
        upper_ = new TBox(form_.get());
        upper_->SetBounds(20, 15, 20, 20);
        upper_->Color(zp::clBlue);
    }
    void Mouse(zp::TForm::TMouseEventKind kind, int x, int y, zp::TShiftState shift = 0) {
        form_->MouseEvent(kind, zp::mbLeft, shift, x, y);
    }

    std::unique_ptr<zp::TForm> form_;
    // Plain pointers to boxes the form owns; they dangle once form_ is reset or a box is deleted.
    TBox* lower_ = nullptr;
    TBox* upper_ = nullptr;
};

TEST_F(FormTest, ControlsDroppedOnAFormSitOnItAndPaintInOrder) {
    EXPECT_EQ(lower_->Parent(), form_.get());
    ASSERT_EQ(form_->Controls().size(), 2u);
    form_->Repaint();
    // The reference is kept across the second repaint, so it relies on a repaint drawing into the
    // same surface.
    const zp::TSurface& s = *form_->Surface();
    EXPECT_EQ(s.Pixel(5, 5), 0xFFFFFFu);
    EXPECT_EQ(s.Pixel(12, 12), 0xFF0000u);
    EXPECT_EQ(s.Pixel(25, 20), 0x0000FFu) << "the later control is on top";
    upper_->Visible(false);
    form_->Repaint();
    EXPECT_EQ(s.Pixel(25, 20), 0xFF0000u);
    EXPECT_EQ(form_->ControlAt(25, 20), lower_);
    EXPECT_EQ(form_->ControlAt(5, 5), nullptr);
}

TEST_F(FormTest, ARepaintOfOneControlTouchesOnlyItsBounds) {
    form_->Repaint();
    lower_->Color(zp::clLime);
    // A direct Repaint draws at once, without a turn of the message loop.
    lower_->Repaint();
    const zp::TSurface& s = *form_->Surface();
    EXPECT_EQ(s.Pixel(12, 12), 0x00FF00u);
    EXPECT_EQ(s.Pixel(25, 20), 0x00FF00u) << "painted over the upper one: only the control itself is painted";
    EXPECT_EQ(s.Pixel(35, 20), 0x0000FFu);
    EXPECT_EQ(s.Pixel(5, 5), 0xFFFFFFu);
}

TEST_F(FormTest, MouseEventsGoToTheControlUnderThePointerInItsCoordinates) {
    // The upper box starts at (20, 15), so (25, 20) arrives as 5,5, and the later (45, 38) as
    // 25,23, beyond its 20 by 20 area.
    Mouse(zp::TForm::meDown, 25, 20);
    Mouse(zp::TForm::meMove, 45, 38);  // outside: still the control that took the press
    Mouse(zp::TForm::meUp, 45, 38);
    Mouse(zp::TForm::meDown, 11, 11);
    Mouse(zp::TForm::meUp, 12, 12);
    // The shift state is a bit set, with ssDouble as a bit number. The double click is reported on
    // the press itself, so no release follows.
    Mouse(zp::TForm::meDown, 12, 12, 1u << zp::ssDouble);
    EXPECT_EQ(upper_->log, (std::vector<std::string>{"down 5,5", "move 25,23", "up 25,23"})) << "released outside: no click";
    EXPECT_EQ(lower_->log, (std::vector<std::string>{"down 1,1", "up 2,2", "click", "down 2,2", "dblclick"}));
}

TEST_F(FormTest, DestroyingTheFormDestroysItsControlsFirst) {
    // The box must leave both the control list and the ownership list, since the form uses the two
    // separately.
    delete upper_;
    EXPECT_EQ(form_->Controls().size(), 1u);
    EXPECT_EQ(form_->Components().size(), 1u);
    form_.reset();  // lower_ goes with it; ASan would see a second delete or a use after free
}

TEST_F(FormTest, ResizingAFormResizesItsSurface) {
    form_->SetBounds(5, 5, 123, 45);
    EXPECT_EQ(form_->Surface()->Width(), 123);
    EXPECT_EQ(form_->Surface()->Height(), 45);
    form_->Repaint();
    // The last pixel of a 123 by 45 surface, which shows that the new area is painted as well as
    // allocated.
    EXPECT_EQ(form_->Surface()->Pixel(122, 44), 0xFFFFFFu);
}

// A picture handed over after an invalidation must not be painted over by
// the repaint that invalidation asked for.
TEST_F(FormTest, PendingRepaintsRunBeforeWhatOtherThreadsHandedOver) {
    form_->Repaint();
    lower_->Color(zp::clLime);  // invalidates
    std::atomic<bool> handedOver{false};
    std::thread painter([&] {
        // Synchronize holds the painter until the main thread runs the closure, so the main thread
        // has to keep processing messages and may join only afterwards. The flag is set once the
        // closure has finished.
        zp::TThread::Synchronize([&] { form_->Surface()->Row(12)[12] = 0x123456; });
        handedOver = true;
    });
    while (!handedOver) zp::Application->ProcessMessages(10);
    painter.join();
    EXPECT_EQ(form_->Surface()->Pixel(12, 12), 0x123456u);
    // Lime here proves that the pending repaint did run; with the pixel above still intact, it
    // must have run before the closure.
    EXPECT_EQ(form_->Surface()->Pixel(13, 13), 0x00FF00u);
}

// An event loop that is not the application's (Qt's) learns of the repaint from its backend.
TEST_F(FormTest, AnInvalidationOnTheUserInterfaceThreadIsToldToTheBackend) {
    class TInvalidations : public zp::TBackend {
    public:
        const char* Name() const override { return "invalidations"; }
        void PumpEvents(int) override {}
        int MessageBox(const std::string&, zp::TMsgDlgType, zp::TMsgDlgButtons) override { return zp::mrNone; }
        void FormInvalidated(zp::TForm& form) override { forms.push_back(&form); }
        std::vector<zp::TForm*> forms;
    };
    auto backend = std::make_unique<TInvalidations>();
    // Taken before the pointer is moved into the application, and read only while that backend is
    // still installed.
    TInvalidations& seen = *backend;
    zp::Application->UseBackend(std::move(backend), false);
    lower_->Color(zp::clLime);
    // Joined at once, so the count is settled before the check: only the main thread's colour
    // change may appear in the list.
    std::thread([&] { upper_->Color(zp::clLime); }).join();  // another thread wakes the loop instead
    EXPECT_EQ(seen.forms, std::vector<zp::TForm*>{form_.get()});
    // The application object is shared by all the tests, so the headless backend is put back.
    zp::Application->UseHeadless();
}

TEST_F(FormTest, InvalidatedFormsRepaintAtTheNextProcessMessages) {
    form_->Repaint();
    lower_->Color(zp::clLime);  // invalidates
    // Still red: changing the colour only marks the form, and the drawing waits for
    // ProcessMessages.
    EXPECT_EQ(form_->Surface()->Pixel(12, 12), 0xFF0000u);
    zp::Application->ProcessMessages();
    EXPECT_EQ(form_->Surface()->Pixel(12, 12), 0x00FF00u);
}

}  // namespace
