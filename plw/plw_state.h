/* Internals of the scanner command library; visible only inside it. */
#ifndef PLW_STATE_H
#define PLW_STATE_H

#include <cstring>
#include <span>

#include "plw.h"
#include "plw_port.h"

/* Opcodes (byte 0 of a command) */
enum : BYTE {
    PL_OP_CALIBRATE = 0xC6,
    PL_OP_READ_BLOCK = 0xD4,
    PL_OP_PAPER_WIDTH = 0xDD,
    PL_OP_SET_WINDOW = 0xDE,
    PL_OP_SET_GAMMA = 0xEA,
    PL_OP_UPLOAD_CALIB = 0xEB,
    PL_OP_RELEASE = 0xED,
    PL_OP_CANCEL = 0xEF,
    PL_OP_STATUS = 0xF3, /* 0x21: start a scan */
    PL_OP_PAPER_SENSOR = 0xF7,
    PL_OP_GET_GAMMA = 0xFA,
    PL_OP_READ_CALIB = 0xFB,
    PL_OP_INQUIRY = 0xFE, /* 0x21: capabilities */
    PL_OP_REQUEST_SENSE = 0xFF,
};

constexpr WORD kStatusLen = 12;
constexpr WORD kInquiryLen = 38;
constexpr WORD kCapsLen = 76;
constexpr WORD kStartLen = 6;
constexpr WORD kSenseLen = 16;
constexpr DWORD kBlockBufferSize = 0x10000;
/* The block buffer keeps a confirmed block and the block read ahead of it. */
constexpr DWORD kBlockStoreSize = 2 * kBlockBufferSize;
/* A command can carry at most this many parameter bytes in its 16-bit
 * transfer length (the write itself is bounded by 65,536 bytes). */
constexpr DWORD kMaxParamBytes = 65526;

/* One command: opcode, sub-byte, parameters, big-endian transfer length. */
constexpr PL_CDB pl_cdb(BYTE op, BYTE sub, WORD length, BYTE p2 = 0, BYTE p3 = 0, BYTE p4 = 0, BYTE p5 = 0, BYTE p6 = 0)
{
    return PL_CDB{{op, sub, p2, p3, p4, p5, p6, static_cast<BYTE>(length >> 8), static_cast<BYTE>(length), 0}};
}

inline WORD pl_cdb_length(const PL_CDB& c) { return static_cast<WORD>(c.bytes[7] << 8 | c.bytes[8]); }

/* plw_transport.cpp */
void PlClearSense(PL_DEVICE* dev);
BYTE PlChecksum(std::span<const BYTE> bytes);
bool pl_checksum_ok(std::span<const BYTE> block); /* last byte is the checksum of the rest */
DWORD PlGetBE(const BYTE* p, int n);
void PlPutBE(BYTE* p, DWORD v, int n);
void PlDelay(DWORD ms);
WORD PlSendCommand(PL_DEVICE* dev, const BYTE* bytes, DWORD length);
WORD PlReadData(PL_DEVICE* dev, void* buffer, DWORD length);
PL_RESULT PlSenseToError(const PL_DEVICE* dev);
bool pl_accepted(WORD status);

/* A command with optional parameter bytes in the same write; the answer,
 * when `answer` is given, is read in full and, with `checked`, its last
 * byte checked as the checksum.  Returns 0 or the result code. */
PL_RESULT pl_command(PL_DEVICE* dev, const PL_CDB& cdb, std::span<const BYTE> params = {}, std::span<BYTE> answer = {},
                     bool checked = true);

/* plw_device.cpp */
extern PL_SHARED_TABLE* g_table;
extern HINSTANCE g_module;
bool pl_table_open();
void pl_table_close();
bool pl_is_current(const PL_DEVICE* dev);
/* Under the guard: the current handle, its table entry, and no other entry
 * on the same port. */
PL_RESULT pl_table_check(const PL_DEVICE* dev);
/* Stores the result as the handle's last result and passes it on. */
PL_RESULT pl_finish(PL_DEVICE* dev, PL_RESULT r);

/* plw_calib.cpp */
bool pl_calib_path(char* path, DWORD size);
bool pl_read_calibration(BYTE* data);

#endif
