// The interface's TWAIN front end as the data source calls it: VLS_SCAN.DLL
// loaded in this process, started in TWAIN mode on the scripted test
// driver, and TWAIN_HandleXaction given requests and triplets.
#include "ds_fixture.h"
#include "test_driver.h"
#include "twain.h"
#include "ui_scan.h"

namespace {

using namespace dstest;

// start() loads the library, binds its entries and opens the source. send() then fills x_, passes
// it on and leaves the answer there for the test to read, until the next send() overwrites it.
class FrontEnd : public Source {
protected:
    void SetUp() override
    {
        Source::SetUp();
        // A fatal failure in the base only returns from its own function, so it has to be tested
        // for here.
        if (HasFatalFailure())
            return;
        drv_.image(104, 50, 75);
    }
    void TearDown() override
    {
        // The interface is stopped and unloaded while the base fixture still stands.
        stop();
        Source::TearDown();
    }
    void start()
    {
        ui_ = std::make_unique<vlstest::OrdinalLib>(vlstest::exe_dir() + "\\VLS_SCAN.DLL");
        ASSERT_TRUE(ui_->loaded()) << ui_->loadError();
        start_ = ui_->bind<UI_DLLSTART_PROC>(1);
        stop_ = ui_->bind<UI_DLLSTOP_PROC>(2);
        xaction_ = ui_->bind<TWAIN_HANDLEXACTION_PROC>(6);
        // A fatal assertion leaves start() only; a test that must not go on checks
        // HasFatalFailure() itself.
        ASSERT_TRUE(start_ && stop_ && xaction_);
        ASSERT_TRUE(start_(UI_MODE_TWAIN, nullptr, 0));
        // Set only after a successful start, so stop() never calls stop_ for a start that failed.
        started_ = true;
        ASSERT_EQ(triplet(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity_), 1);
    }
    void stop()
    {
        // May run twice, once in a test and again in TearDown. stop_ points into the library, so
        // it must be called before ui_ is released.
        if (started_)
            stop_();
        started_ = false;
        ui_.reset();
    }
    BYTE send(DWORD kind, DWORD dg, WORD dat, WORD msg, void* data, DWORD state = 400)
    {
        x_ = TWAIN_XACTION{};
        x_.kind = kind;
        // Markers that are no real codes, so a test can tell a written 0 from an untouched field.
        x_.returnCode = x_.conditionCode = 0xEEEE;
        x_.state = state;
        x_.dg = dg;
        x_.dat = dat;
        x_.msg = msg;
        // The record holds the address in 32 bits.
        x_.data = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(data));
        return xaction_(&x_);
    }
    BYTE triplet(DWORD dg, WORD dat, WORD msg, void* data, DWORD state = 400)
    {
        return send(TWAIN_XACTION_TRIPLET, dg, dat, msg, data, state);
    }
    // The request code travels in the dg field; the other triplet fields stay zero.
    BYTE request(DWORD code, DWORD state = 400) { return send(TWAIN_XACTION_REQUEST, code, 0, 0, nullptr, state); }

    // the current value of a capability answered as a one-value
    DWORD current(WORD capId)
    {
        // The container is plain memory whose address takes the place of a global handle, so
        // nothing is locked or freed.
        std::vector<BYTE> container(1024, 0);
        TW_CAPABILITY cap{capId, TWON_ONEVALUE, container.data()};
        EXPECT_EQ(triplet(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap), 1);
        EXPECT_EQ(x_.returnCode, TWRC_SUCCESS) << capId;
        DWORD v = 0;
        // The item follows the 2-byte type.
        std::memcpy(&v, container.data() + 2, 4);
        return v;
    }

    // The tests call this before start(), so the session finds the value already stored.
    void store_threshold(SHORT t)
    {
        std::vector<BYTE> settings(CFG_DRIVER_SETTINGS_SIZE, 0);
        std::memcpy(settings.data() + 224, &t, 2); // row 0 of the threshold column
        ASSERT_EQ(write_(CFG_DRIVER_SETTINGS, settings.data(), DWORD(settings.size()), nullptr), 0u);
    }

    vlstest::TestDriver drv_;
    std::unique_ptr<vlstest::OrdinalLib> ui_;
    UI_DLLSTART_PROC start_ = nullptr;
    UI_DLLSTOP_PROC stop_ = nullptr;
    TWAIN_HANDLEXACTION_PROC xaction_ = nullptr;
    bool started_ = false;
    TWAIN_XACTION x_{};
    TW_IDENTITY identity_{};
};

TEST_F(FrontEnd, RoutingOfTransactions)
{
    start();
    // an unknown kind of transaction
    EXPECT_EQ(send(3, DG_CONTROL, DAT_CAPABILITY, MSG_GET, nullptr), 0);
    EXPECT_EQ(x_.returnCode, TWRC_FAILURE);
    EXPECT_EQ(x_.conditionCode, TWCC_OPERATIONERROR);
    // what the data source answers itself never reaches the manager
    BYTE data[64] = {};
    for (WORD dat : {WORD(DAT_STATUS), WORD(DAT_USERINTERFACE), WORD(DAT_XFERGROUP), WORD(DAT_EVENT)}) {
        SCOPED_TRACE(dat);
        EXPECT_EQ(triplet(DG_CONTROL, dat, MSG_GET, data), 0);
        EXPECT_EQ(x_.returnCode, TWRC_FAILURE);
        EXPECT_EQ(x_.conditionCode, TWCC_BADPROTOCOL);
    }
    EXPECT_EQ(triplet(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, data), 0);
    EXPECT_EQ(x_.conditionCode, TWCC_BADPROTOCOL);
    // a capability without its data: refused, no codes
    EXPECT_EQ(triplet(DG_CONTROL, DAT_CAPABILITY, MSG_GET, nullptr), 0);
    // Here 0 is written over the 0xEEEE marker; the refusal shows only in the function's result.
    EXPECT_EQ(x_.returnCode, 0);
    // an unknown request changes nothing
    EXPECT_EQ(request(99), 1);
}

TEST_F(FrontEnd, MemoryTransferIsAlwaysAGet)
{
    start();
    ASSERT_EQ(request(UI_REQ_XFER_READY, 600), 1);
    ASSERT_EQ(request(UI_REQ_START_XFER, 600), 1);
    // a second start while busy does nothing
    EXPECT_EQ(request(UI_REQ_START_XFER, 600), 1);
    TW_IMAGEINFO info{};
    ASSERT_EQ(triplet(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info, 600), 1);
    ASSERT_EQ(x_.returnCode, TWRC_SUCCESS);
    // Room for ten rows at 3 bytes a pixel: a width of 104 takes 3120 bytes.
    std::vector<BYTE> buffer(info.ImageWidth * 3 * 10);
    TW_IMAGEMEMXFER m{};
    m.Memory.Flags = 0x9;
    m.Memory.Length = DWORD(buffer.size());
    m.Memory.TheMem = buffer.data();
    // Sent with MSG_GETNEXT, yet it has to deliver a strip as MSG_GET would.
    ASSERT_EQ(triplet(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GETNEXT, &m, 600), 1);
    EXPECT_EQ(x_.returnCode, TWRC_SUCCESS) << x_.conditionCode;
    EXPECT_EQ(m.Rows, 10u);
    EXPECT_EQ(buffer[0], vlstest::TestDriver::pattern(0, 0));
}

TEST_F(FrontEnd, ThresholdFromTheDriverSettings)
{
    const struct {
        SHORT stored;
        DWORD answer;
    } cases[] = {{0, 128}, {300, 128}, {77, 77}, {255, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        store_threshold(c.stored);
        start();
        if (HasFatalFailure())
            return;
        // The answer is fixed-point with its whole part in the low 16 bits, so the mask drops the
        // fraction.
        EXPECT_EQ(current(ICAP_THRESHOLD) & 0xFFFF, c.answer);
        // Ends the session so that the next case starts with its own stored value.
        stop();
    }
}

TEST_F(FrontEnd, NegotiatedThresholdGoesBackToTheSettings)
{
    store_threshold(90);
    start();
    std::vector<BYTE> container(1024, 0);
    // As fixed-point bits, 140 is a whole part of 140 with no fraction.
    TW_ONEVALUE one{TWTY_FIX32, 140};
    std::memcpy(container.data(), &one, sizeof one);
    TW_CAPABILITY cap{ICAP_THRESHOLD, TWON_ONEVALUE, container.data()};
    ASSERT_EQ(triplet(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), 1);
    ASSERT_EQ(x_.returnCode, TWRC_SUCCESS);
    ASSERT_EQ(request(UI_REQ_START_XFER, 600), 1);
    // Unloads the library, so the value read below cannot come from its memory.
    stop();
    // the next session starts from what the application chose
    start();
    EXPECT_EQ(current(ICAP_THRESHOLD) & 0xFFFF, 140u);
}

} // namespace
