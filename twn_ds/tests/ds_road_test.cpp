// The whole road: our TWAIN application, Wine's source manager, the source,
// the scanning interface, the TWAIN manager, the operation manager and a
// driver's page.
#include "ds_fixture.h"
#include "test_driver.h"

namespace {

using namespace dstest;

class Road : public Source {
protected:
    vlstest::TestDriver drv_;
};

TEST_F(Road, Explore)
{
    drv_.image(100, 50, 300);
    const std::string bmp = tmp_.file("native.bmp");
    const vlstest::ChildResult r = app("open cap:get:0x101 cap:get:0x1118 enable:0 info native:" + bmp + " end close");
    EXPECT_EQ(r.exitCode, 0u);
    ADD_FAILURE() << r.out;
    for (const auto& b : vlstest::boxes_of(r.pid))
        ADD_FAILURE() << b.caption << ": " << b.text;
}

} // namespace
