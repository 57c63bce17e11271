// Image ids, locks, attributes, lines and refused sizes of HILIMG32.
#include "hil_fixture.h"
#include "vls_test.h"

#include <string>

namespace {

using hiltest::Bytes;

TEST(ImageIds, SmallIdsReusedAfterFree)
{
    const HIL_ID a = HILIMG_CreateImage(4, 4, HIL_PIXEL_GREY, 0);
    const HIL_ID b = HILIMG_CreateImage(4, 4, HIL_PIXEL_GREY, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_LT(a, HIL_MAX_IMAGES);
    EXPECT_EQ(HILIMG_FreeImage(a), HIL_OK);
    EXPECT_EQ(HILIMG_FreeImage(a), HIL_ERR_BAD_IMAGE) << "a freed id is refused";
    EXPECT_EQ(HILIMG_LockImage(a, 2, 0), 0u);
    EXPECT_EQ(HILIMG_AttributeById(a, HIL_ATTR_SIZE, 0, 0, nullptr), HIL_ERR_BAD_IMAGE);
    const HIL_ID c = HILIMG_CreateImage(2, 2, HIL_PIXEL_RGB, 0);
    EXPECT_EQ(c, a) << "the lowest free id is given again";
    EXPECT_EQ(HILIMG_FreeImage(b), HIL_OK);
    EXPECT_EQ(HILIMG_FreeImage(c), HIL_OK);
    // Ids run from 0 to HIL_MAX_IMAGES - 1, so the limit itself is already out of range.
    for (HIL_ID bad : {-1L, -998L, 5000L, LONG(HIL_MAX_IMAGES)})
        EXPECT_EQ(HILIMG_FreeImage(bad), HIL_ERR_BAD_IMAGE) << bad;
}

// A lock is a handle of its own: one image can have several, each ends by its own unlock, and all
// end when the image is freed.
TEST(ImageIds, LocksComeAndGoWithTheirImage)
{
    const HIL_ID id = HILIMG_CreateImage(5, 3, HIL_PIXEL_GREY, 0);
    ASSERT_GE(id, 0);
    const HIL_LOCK l1 = HILIMG_LockImage(id, 2, 0);
    const HIL_LOCK l2 = HILIMG_LockImage(id, 2, 0);
    ASSERT_NE(l1, 0u);
    ASSERT_NE(l2, 0u);
    EXPECT_NE(l1, l2);
    EXPECT_EQ(HILIMG_GetLine(l1, 1), HILIMG_GetLine(l2, 1)) << "both locks see the same lines";
    EXPECT_EQ(HILIMG_UnlockImage(l1), HIL_OK);
    EXPECT_EQ(HILIMG_UnlockImage(l1), HIL_ERR_BAD_IMAGE) << "unlocked twice";
    EXPECT_EQ(HILIMG_GetLine(l1, 0), nullptr);
    EXPECT_NE(HILIMG_GetLine(l2, 0), nullptr);
    // freeing a locked image takes its locks along
    EXPECT_EQ(HILIMG_FreeImage(id), HIL_OK);
    // l2 was not unlocked; it has to die with the image, or it would still lead to freed lines.
    EXPECT_EQ(HILIMG_GetLine(l2, 0), nullptr);
    LONG type = -1;
    EXPECT_EQ(HILIMG_Attribute(l2, HIL_ATTR_PIXEL_TYPE, 0, 0, &type), HIL_ERR_BAD_IMAGE);
    EXPECT_EQ(HILIMG_UnlockImage(l2), HIL_ERR_BAD_IMAGE);
    EXPECT_EQ(HILIMG_UnlockImage(0), HIL_ERR_BAD_IMAGE);
    // a stale lock does not reach the image that reuses the id
    const HIL_ID again = HILIMG_CreateImage(5, 3, HIL_PIXEL_GREY, 0);
    // The id is the same as before, so l2 is refused only if a lock identifies more than the id it
    // was made for.
    EXPECT_EQ(again, id);
    EXPECT_EQ(HILIMG_GetLine(l2, 0), nullptr);
    HILIMG_FreeImage(again);
}

TEST(ImageIds, TableHoldsAtMostItsLimit)
{
    std::vector<HIL_ID> ids;
    HIL_ID id;
    // The image is made before the count is tested, so a full table ends the loop through its
    // error code. The count only stops a store that has no limit, after HIL_MAX_IMAGES + 1 ids.
    while ((id = HILIMG_CreateImage(1, 1, HIL_PIXEL_BILEVEL, 0)) >= 0 && ids.size() <= HIL_MAX_IMAGES)
        ids.push_back(id);
    EXPECT_EQ(id, HIL_ERR_TABLE_FULL);
    // This exact count holds only if the table was empty at the start, so other tests in this
    // process have to free what they create.
    EXPECT_EQ(ids.size(), size_t(HIL_MAX_IMAGES));
    EXPECT_EQ(HILIMG_FreeImage(ids[17]), HIL_OK);
    EXPECT_EQ(HILIMG_CreateImage(1, 1, HIL_PIXEL_BILEVEL, 0), ids[17]);
    for (HIL_ID i : ids)
        EXPECT_EQ(HILIMG_FreeImage(i), HIL_OK);
}

TEST(ImageIds, EachProcessHasItsOwnStore)
{
    hiltest::Image mine(8, 8, HIL_PIXEL_GREY);
    ASSERT_TRUE(mine.ok());
    hiltest::Image more(8, 8, HIL_PIXEL_GREY);
    LONG type = -1;
    // With id 0 taken in this process, the id=0 expected from the child cannot come from a table
    // shared with it.
    ASSERT_EQ(HILIMG_AttributeById(0, HIL_ATTR_PIXEL_TYPE, 0, 0, &type), HIL_OK) << "id 0 is live here";
    const vlstest::ChildResult r = vlstest::run_child("hil_child.exe", std::to_string(mine.lock()));
    EXPECT_EQ(r.exitCode, 0u) << r.out;
    EXPECT_NE(r.out.find("id=0 foreign=refused"), std::string::npos) << r.out;
}

TEST(ImageAttributes, PerPixelType)
{
    struct Case {
        LONG type;
        LONG bpl; // of a 9-pixel line
    } cases[] = {
        {HIL_PIXEL_BILEVEL, 2}, {HIL_PIXEL_GREY, 9}, {HIL_PIXEL_PALETTE, 9}, {HIL_PIXEL_RGB, 27}, {HIL_PIXEL_TEXT, 9},
        {HIL_PIXEL_GREY | HIL_CREATE_NOFILL, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        hiltest::Image im(9, 4, c.type);
        ASSERT_TRUE(im.ok());
        // Starting at -1 makes an attribute that reports success but writes nothing fail the
        // checks below.
        LONG type = -1, bpl = -1, rect[4] = {-1, -1, -1, -1};
        // Size and extent are written as two WORDs, the rectangle as four LONGs. The call is not
        // told the buffer's size, so the type here has to match the attribute.
        WORD size[2] = {}, extent[2] = {};
        EXPECT_EQ(HILIMG_Attribute(im.lock(), HIL_ATTR_PIXEL_TYPE, 0, 0, &type), HIL_OK);
        // The create flag is not part of the reported type: a grey image made with it reads back
        // as plain grey.
        EXPECT_EQ(type, c.type & ~LONG(HIL_CREATE_NOFILL));
        EXPECT_EQ(HILIMG_Attribute(im.lock(), HIL_ATTR_BYTES_PER_LINE, 0, 0, &bpl), HIL_OK);
        EXPECT_EQ(bpl, c.bpl);
        EXPECT_EQ(HILIMG_Attribute(im.lock(), HIL_ATTR_SIZE, 0, 0, size), HIL_OK);
        EXPECT_EQ(HILIMG_Attribute(im.lock(), HIL_ATTR_EXTENT, 0, 0, extent), HIL_OK);
        EXPECT_EQ(HILIMG_AttributeById(im.id(), HIL_ATTR_RECT, 0, 0, rect), HIL_OK);
        EXPECT_EQ(size[0], 9);
        EXPECT_EQ(size[1], 4);
        EXPECT_EQ(extent[0], 9);
        EXPECT_EQ(extent[1], 4);
        EXPECT_EQ(rect[0], 0);
        EXPECT_EQ(rect[1], 0);
        EXPECT_EQ(rect[2], 9);
        EXPECT_EQ(rect[3], 4);
        // lines start zeroed, are bytes-per-line apart at most, and keep what is written
        for (LONG y = 0; y < 4; ++y) {
            BYTE* line = HILIMG_GetLine(im.lock(), y);
            ASSERT_NE(line, nullptr);
            for (LONG i = 0; i < bpl; ++i)
                EXPECT_EQ(line[i], 0);
            // Each line gets its own value, 0x10 to 0x13, and is read back only after all are
            // written. If lines lay closer than bpl bytes, the next one would have overwritten the
            // last byte checked below.
            std::memset(line, 0x10 + y, size_t(bpl));
        }
        for (LONG y = 0; y < 4; ++y)
            EXPECT_EQ(HILIMG_GetLine(im.lock(), y)[bpl - 1], 0x10 + y);
        EXPECT_EQ(HILIMG_GetLine(im.lock(), 4), nullptr);
        EXPECT_EQ(HILIMG_GetLine(im.lock(), -1), nullptr);
    }
}

TEST(ImageAttributes, ResolutionAndName)
{
    hiltest::Image im(10, 10, HIL_PIXEL_GREY);
    ASSERT_TRUE(im.ok());
    LONG x = -1, y = -1;
    EXPECT_EQ(HILIMG_AttributeById(im.id(), HIL_ATTR_RESOLUTION, 1, 0, &x), HIL_OK);
    EXPECT_EQ(x, 0) << "a new image has no resolution";
    // Setters take the number in the value argument, getters write through the pointer. Index 1 is
    // x, 2 is y. Setting by id and reading y by lock shows that both reach the same image.
    EXPECT_EQ(HILIMG_AttributeById(im.id(), HIL_ATTR_SET_RESOLUTION, 1, 11811, nullptr), HIL_OK);
    EXPECT_EQ(HILIMG_AttributeById(im.id(), HIL_ATTR_SET_RESOLUTION, 2, 5906, nullptr), HIL_OK);
    EXPECT_EQ(HILIMG_AttributeById(im.id(), HIL_ATTR_RESOLUTION, 1, 0, &x), HIL_OK);
    EXPECT_EQ(HILIMG_Attribute(im.lock(), HIL_ATTR_RESOLUTION, 2, 0, &y), HIL_OK);
    EXPECT_EQ(x, 11811);
    EXPECT_EQ(y, 5906);
    EXPECT_EQ(HILIMG_AttributeById(im.id(), HIL_ATTR_SET_RESOLUTION, 0, 3780, nullptr), HIL_OK);
    EXPECT_EQ(HILIMG_AttributeById(im.id(), HIL_ATTR_RESOLUTION, 2, 0, &y), HIL_OK);
    EXPECT_EQ(y, 3780) << "index 0 sets both";

    char name[80] = "x";
    EXPECT_EQ(HILIMG_AttributeById(im.id(), HIL_ATTR_NAME, 0, 0, const_cast<char*>("Scan_001")), HIL_OK);
    // The index argument carries the buffer size here. 80 bytes leave room to spare, so the cut to
    // 63 characters below comes from the store and not from this buffer.
    EXPECT_EQ(HILIMG_AttributeById(im.id(), HIL_ATTR_GET_NAME, sizeof name, 0, name), HIL_OK);
    EXPECT_STREQ(name, "Scan_001");
    const std::string longName(100, 'n');
    EXPECT_EQ(HILIMG_AttributeById(im.id(), HIL_ATTR_NAME, 0, 0, const_cast<char*>(longName.c_str())), HIL_OK);
    EXPECT_EQ(HILIMG_AttributeById(im.id(), HIL_ATTR_GET_NAME, sizeof name, 0, name), HIL_OK);
    EXPECT_EQ(std::string(name), std::string(63, 'n'));

    // Each row has one fault on a good lock: an index past 2, a missing output pointer, a negative
    // resolution, a name buffer of 0 bytes or an unknown attribute.
    struct Bad {
        LONG attribute, index, value;
        void* data;
        LONG result;
    } bad[] = {
        {HIL_ATTR_RESOLUTION, 3, 0, &x, HIL_ERR_BAD_ARGUMENT},
        {HIL_ATTR_RESOLUTION, 1, 0, nullptr, HIL_ERR_BAD_ARGUMENT},
        {HIL_ATTR_SET_RESOLUTION, 1, -5, nullptr, HIL_ERR_BAD_ARGUMENT},
        {HIL_ATTR_SIZE, 0, 0, nullptr, HIL_ERR_BAD_ARGUMENT},
        {HIL_ATTR_RECT, 0, 0, nullptr, HIL_ERR_BAD_ARGUMENT},
        {HIL_ATTR_GET_NAME, 0, 0, name, HIL_ERR_BAD_ARGUMENT},
        {2, 0, 0, &x, HIL_ERR_UNKNOWN_ATTRIBUTE},
        {99, 0, 0, &x, HIL_ERR_UNKNOWN_ATTRIBUTE},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(HILIMG_Attribute(im.lock(), b.attribute, b.index, b.value, b.data), b.result) << b.attribute;
}

TEST(ImageSizes, BadOrOverflowingSizesAreRefused)
{
    // Two limits apply. A side outside 1 to 65535 is a bad size even when the image is small:
    // 65536 x 1 bilevel is only 8192 bytes. Good sides can still give too many bytes: 65535 x
    // 22000 RGB is 4,325,310,000, which cut to 32 bits would look like about 30 MB, so a total
    // formed in 32 bits cannot be used for the check.
    struct Case {
        LONG width, height, type, result;
    } cases[] = {
        {0, 10, HIL_PIXEL_GREY, HIL_ERR_BAD_SIZE},
        {10, 0, HIL_PIXEL_GREY, HIL_ERR_BAD_SIZE},
        {-5, 10, HIL_PIXEL_GREY, HIL_ERR_BAD_SIZE},
        {10, LONG(0x80000000), HIL_PIXEL_GREY, HIL_ERR_BAD_SIZE},
        {65536, 1, HIL_PIXEL_BILEVEL, HIL_ERR_BAD_SIZE},
        {1, 65536, HIL_PIXEL_GREY, HIL_ERR_BAD_SIZE},
        {65535, 65535, HIL_PIXEL_RGB, HIL_ERR_TOO_LARGE},   // 12.9 GB: past 32 bits
        {65535, 40000, HIL_PIXEL_GREY, HIL_ERR_TOO_LARGE},  // 2.6 GB
        {65535, 22000, HIL_PIXEL_RGB, HIL_ERR_TOO_LARGE},
        {4, 4, 4, HIL_ERR_PIXEL_TYPE},
        {4, 4, 7, HIL_ERR_PIXEL_TYPE},
        {4, 4, -1, HIL_ERR_PIXEL_TYPE},
        {4, 4, 0x8001, HIL_ERR_PIXEL_TYPE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HILIMG_CreateImage(c.width, c.height, c.type, 0), c.result) << c.width << " x " << c.height;
    // within the size rule but more than a 32-bit process can hold
    const HIL_ID huge = HILIMG_CreateImage(65535, 32767, HIL_PIXEL_GREY, 0);
    // 65535 x 32767 is 2,147,385,345 bytes, just under 2^31. Whether that much can be had depends
    // on the process, so success passes too and only the error code is fixed.
    if (huge >= 0)
        HILIMG_FreeImage(huge);
    else
        EXPECT_EQ(huge, HIL_ERR_NO_MEMORY);
    // the largest sides are taken
    const HIL_ID side = HILIMG_CreateImage(65535, 1, HIL_PIXEL_RGB, 0);
    EXPECT_GE(side, 0);
    HILIMG_FreeImage(side);
}

} // namespace
