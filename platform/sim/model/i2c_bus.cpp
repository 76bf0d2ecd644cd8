// The bus behind the I2C service: the request check, the devices a family
// places on its bus, and the two chip emulators.
#include <cstring>

#include "platform/sim/model/model.h"

namespace boardsim {

namespace {

// The header every request of the service carries, and its one task block.
bool requestWellFormed(const sysctrl_i2c_reqtcb_t &r)
{
    return r.rev_control == 0 && r.reqt_flags == 0 && r.reqt_opcode == SYSCTRL_I2C_REQT_OPCODE &&
           r.exit_opcode == SYSCTRL_I2C_EXIT_OPCODE && r.num_taskcb == 1 && r.taskcb[0].obj == 1;
}

const I2cDevice *deviceAt(const Family &f, const sysctrl_i2c_taskcb_t &t)
{
    for (size_t i = 0; i < f.ni2c; ++i) {
        const I2cDevice &d = f.i2c[i];
        if (d.dev_obj == t.dev_obj && d.dev_unit == t.dev_unit && d.slaveaddr == t.i2c_slaveaddr &&
            d.parameter == t.dev_parameter)
            return &d;
    }
    return nullptr;
}

}  // namespace

static int ioxTransfer(long long &reg, sysctrl_i2c_taskcb_t &t)
{
    if (t.num_data != 1)
        return SIM_EIO;
    if (t.i2c_opcode == I2C_IOX_READ)
        t.data.u8data[0] = (uint8_t)reg;
    else if (t.i2c_opcode == I2C_IOX_WRITE)
        reg = t.data.u8data[0];
    else
        return SIM_EIO;
    return 0;
}

// Addressed by two memory-address bytes, high first. A request that runs
// past the end of the chip fails whole: the address does not wrap.
static int seepromTransfer(Image &img, sysctrl_i2c_taskcb_t &t)
{
    size_t at = (size_t)t.dev_memaddr[0] << 8 | t.dev_memaddr[1];
    size_t n = t.num_data;
    if (n > I2C_SEEPROM_MAX || at > img.size() || n > img.size() - at)
        return SIM_EIO;
    if (t.i2c_opcode == I2C_SEEPROM_READ) {
        uint8_t *to = n <= I2C_INLINE_MAX ? t.data.u8data : t.data.ptr;
        if (to == nullptr)
            return SIM_EIO;
        if (n > 0)
            std::memcpy(to, img.data() + at, n);
        return 0;
    }
    if (t.i2c_opcode == I2C_SEEPROM_WRITE) {
        if (t.data.ptr == nullptr && n > 0)
            return SIM_EIO;
        return writeImage(img, at, t.data.ptr, n);
    }
    return SIM_EIO;
}

int i2cRequest(Board &b, sysctrl_i2c_reqtcb_t &reqt)
{
    if (!requestWellFormed(reqt))
        return SIM_EINVAL;
    sysctrl_i2c_taskcb_t &t = reqt.taskcb[0];
    const I2cDevice *d = b.family != nullptr ? deviceAt(*b.family, t) : nullptr;
    if (d == nullptr || isAbsent(b, ABSENT_I2C + (int)(d - b.family->i2c)))
        return SIM_ENXIO;
    int rc = SIM_EIO;
    size_t i = d->index;
    if (d->chip == I2cChip::IOX && i < MAX_FAMILY_REGS) {
        rc = ioxTransfer(b.fam[i], t);
        // An expander bit that is stuck holds whatever was written.
        b.fam[i] = b.hw.fam[i].apply(b.fam[i]);
    } else if (d->chip == I2cChip::SEEPROM && i < b.seeprom.size()) {
        rc = seepromTransfer(b.seeprom[i], t);
        if (rc == 0 && t.i2c_opcode == I2C_SEEPROM_WRITE)
            settleCells(b, 1 + (int)i, (size_t)t.dev_memaddr[0] << 8 | t.dev_memaddr[1],
                        t.num_data);
    }
    return d->after != nullptr ? d->after(b, *d, t, rc) : rc;
}

}  // namespace boardsim
