// The platform operations other than opening and closing: each describes
// its call and hands the board's answer to the family model, then the core.
#include <cstring>

#include "platform/hil.h"
#include "platform/sim/session/session.h"

using namespace boardsim;

namespace {

// The byte a write hands over, known before the call.
void recordWrittenByte(Call &c, const unsigned char *buf, bool one_byte)
{
    // faultFires compares a rule's `data` with this byte, so it must be in the record before
    // runCall. Without has_data, a rule that names `data` does not match.
    if (one_byte && buf != nullptr) {
        c.rec.has_data = true;
        c.rec.data = buf[0];
    }
}

// The family's handler is asked first. The core answers only when there is no family, no handler,
// or the handler returns NOT_MODELLED; any other code, errors included, is final.
int getMmiModel(Board &b, int cmd, unsigned char *buf, int len)
{
    if (len != 1 || buf == nullptr)
        return SIM_EIO;
    const Family *f = b.family;
    unsigned char v = 0;
    int rc = f != nullptr && f->get_mmi != nullptr ? f->get_mmi(b, cmd, v) : NOT_MODELLED;
    if (rc == NOT_MODELLED)
        rc = coreGetMmi(b, cmd, v);
    // The caller's byte changes only on success; a failed read leaves it as it was.
    if (rc == 0)
        buf[0] = v;
    return rc;
}

// Unlike the read, this has no core to fall back on: a command the family does not model fails
// with SIM_EIO.
int setMmiModel(Board &b, int cmd, const unsigned char *buf, int len)
{
    if (len != 1 || buf == nullptr)
        return SIM_EIO;
    const Family *f = b.family;
    int rc = f != nullptr && f->set_mmi != nullptr ? f->set_mmi(b, cmd, buf[0]) : NOT_MODELLED;
    return rc == NOT_MODELLED ? SIM_EIO : rc;
}

int getMmiDataModel(Board &b, int obj, int kind, unsigned char *buf)
{
    // The width must stay within the 8 bytes of tmp, because memcpy copies that many out of it. A
    // kind of width 0 is refused.
    int width = mmiDataWidth(kind);
    const Family *f = b.family;
    if (obj != SYS_HW_MMI || width == 0 || buf == nullptr || f == nullptr ||
        f->get_mmi_data == nullptr)
        return SIM_EIO;
    // The handler works on a scratch copy so that exactly the kind's width
    // reaches the caller, and nothing on failure.
    unsigned char tmp[8] = {};
    int rc = f->get_mmi_data(b, kind, tmp);
    if (rc == NOT_MODELLED)
        return SIM_EIO;
    if (rc == 0)
        std::memcpy(buf, tmp, (size_t)width);
    return rc;
}

int setMmiDataModel(Board &b, int obj, int kind, const unsigned char *buf, int count)
{
    const Family *f = b.family;
    if (obj != SYS_HW_MMI || mmiDataWidth(kind) == 0 || buf == nullptr || f == nullptr ||
        f->set_mmi_data == nullptr)
        return SIM_EIO;
    // The handler gets count just as the caller gave it; the kind's width is only tested for 0
    // here.
    int rc = f->set_mmi_data(b, kind, buf, count);
    return rc == NOT_MODELLED ? SIM_EIO : rc;
}

int getVpdModel(Board &b, int obj, int unit, unsigned char *buf, int sel, int offset, int size)
{
    const Family *f = b.family;
    int rc = f != nullptr && f->get_vpd != nullptr ? f->get_vpd(b, obj, unit, buf, sel, offset, size)
                                                   : NOT_MODELLED;
    return rc == NOT_MODELLED ? coreGetVpd(b, obj, unit, buf, sel, offset, size) : rc;
}

// Every other opcode counts as a read when sysctrl_reqt_i2csvc decides whether a single byte is
// recorded before or after the call.
bool i2cWrites(const sysctrl_i2c_taskcb_t &t)
{
    return t.i2c_opcode == I2C_IOX_WRITE || t.i2c_opcode == I2C_SEEPROM_WRITE;
}

// Where a task's bytes are: a serial EEPROM takes what it writes from the
// pointer, and short transfers otherwise travel in the block itself.
unsigned char *i2cData(sysctrl_i2c_taskcb_t &t)
{
    // A transfer of exactly I2C_INLINE_MAX bytes is still inline. A one-byte I2C_IOX_WRITE uses
    // u8data, while a one-byte I2C_SEEPROM_WRITE uses ptr.
    bool inline_bytes = t.num_data <= I2C_INLINE_MAX && t.i2c_opcode != I2C_SEEPROM_WRITE;
    return inline_bytes ? t.data.u8data : t.data.ptr;
}

Call i2cCall(sysctrl_i2c_reqtcb_t *reqt)
{
    // A null request still becomes a call, so on a live handle it is counted and recorded, and the
    // model answers SIM_EINVAL.
    if (reqt == nullptr)
        return makeCall(OP_I2CSVC, {});
    sysctrl_i2c_taskcb_t &t = reqt->taskcb[0];
    // Rules pick arguments by index, so this order matters. The memory address is joined high byte
    // first: 0x12, 0x34 gives 18 * 256 + 52 = 4660.
    Call c = makeCall(OP_I2CSVC, {t.dev_obj, t.dev_unit, t.i2c_opcode, t.i2c_slaveaddr,
                                  t.dev_parameter, t.dev_memaddr[0] * 256 + t.dev_memaddr[1],
                                  t.num_data});
    c.buf = i2cData(t);
    c.len = t.num_data;
    c.block = reqt;
    return c;
}

}  // namespace

extern "C" {

int sysctrl_get_mmi(sysModHandle_t *handle, sys_mmi_cmd_t cmd, unsigned char *buf, int len)
{
    Call c = makeCall(OP_GET_MMI, {cmd, len});
    c.buf = buf;
    c.len = len;
    // A wrong length is refused inside the model, not before runCall, so the failed call is still
    // recorded and a fault rule or script can answer it first.
    return runCall(handle, c, len == 1, [&](Board &b) { return getMmiModel(b, cmd, buf, len); });
}

int sysctrl_set_mmi(sysModHandle_t *handle, sys_mmi_cmd_t cmd, unsigned char *buf, int len)
{
    Call c = makeCall(OP_SET_MMI, {cmd, len});
    c.buf = buf;
    c.len = len;
    recordWrittenByte(c, buf, len == 1);
    // reads_byte is false as the byte is already in the record, whether or not the call succeeds.
    return runCall(handle, c, false, [&](Board &b) { return setMmiModel(b, cmd, buf, len); });
}

int sysctrl_reqt_i2csvc(sysModHandle_t *handle, sysctrl_i2c_reqtcb_t *reqt)
{
    Call c = i2cCall(reqt);
    // A one-byte transfer is recorded on one path only: a write's byte before the call, a read's
    // after it succeeds. Both flags are false for a null request, which keeps taskcb from being
    // touched.
    bool one = reqt != nullptr && reqt->taskcb[0].num_data == 1;
    bool writes = reqt != nullptr && i2cWrites(reqt->taskcb[0]);
    recordWrittenByte(c, c.buf, one && writes);
    return runCall(handle, c, one && !writes, [&](Board &b) {
        return reqt == nullptr ? SIM_EINVAL : i2cRequest(b, *reqt);
    });
}

int hilGetMMIData(sysModHandle_t *handle, sysCtrlObjType_e obj, mmi_data_types_t kind, int *count,
                  void *buf)
{
    // count serves only the record, with null shown as 0; how many bytes are copied follows from
    // kind.
    Call c = makeCall(OP_GET_MMI_DATA, {obj, kind, count != nullptr ? *count : 0});
    c.buf = (unsigned char *)buf;
    c.len = mmiDataWidth(kind);
    return runCall(handle, c, c.len == 1,
                   [&](Board &b) { return getMmiDataModel(b, obj, kind, c.buf); });
}

int hilSetMMIData(sysModHandle_t *handle, sysCtrlObjType_e obj, mmi_data_types_t kind, int count,
                  void *buf)
{
    Call c = makeCall(OP_SET_MMI_DATA, {obj, kind, count});
    c.buf = (unsigned char *)buf;
    // The width, not count, decides whether a single byte is recorded as written.
    c.len = mmiDataWidth(kind);
    recordWrittenByte(c, c.buf, c.len == 1);
    return runCall(handle, c, false,
                   [&](Board &b) { return setMmiDataModel(b, obj, kind, c.buf, count); });
}

int hilGetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit, unsigned char *vpd,
                  int sel, int offset, int size)
{
    Call c = makeCall(OP_GET_VPD, {obj, unit, sel, offset, size});
    c.buf = vpd;
    c.len = size;
    return runCall(handle, c, size == 1, [&](Board &b) {
        // A null buffer passes when size is 0 or less, as there is nothing to copy; otherwise it
        // fails here, after the call has been counted.
        return vpd == nullptr && size > 0 ? SIM_EIO : getVpdModel(b, obj, unit, vpd, sel, offset, size);
    });
}

int hilSetVpdData(sysModHandle_t *handle, sysCtrlObjType_e obj, int unit, unsigned char *vpd,
                  int sel, int offset, int size)
{
    Call c = makeCall(OP_SET_VPD, {obj, unit, sel, offset, size});
    c.buf = vpd;
    c.len = size;
    recordWrittenByte(c, vpd, size == 1);
    return runCall(handle, c, false, [&](Board &b) {
        // Writes go straight to the core, while getVpdModel lets the family answer first.
        return vpd == nullptr && size > 0 ? SIM_EIO : coreSetVpd(b, obj, unit, vpd, sel, offset, size);
    });
}

int hilGetIOXinfo(sysModHandle_t *handle, int obj, int unit, int reg, unsigned char *buf)
{
    // Only reg enters the record, so a fault rule cannot tell one obj or unit from another.
    Call c = makeCall(OP_GET_IOX, {reg});
    c.buf = buf;
    c.len = 1;
    return runCall(handle, c, true, [&](Board &b) {
        unsigned char v = 0;
        int rc = buf == nullptr ? SIM_EIO : coreGetIox(b, obj, unit, reg, v);
        if (rc == 0)
            buf[0] = v;
        return rc;
    });
}

}  // extern "C"
