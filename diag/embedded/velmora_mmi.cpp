// Velmora MMI test: the slot ID that the management module reports for each
// FC_ID, and the slot-select matching of the control-status byte, probed
// through the test fixture over every slot address and function select.
#include <stdint.h>
#include <stdio.h>

#include "velmora_internal.h"

static const char mmi_fn[] = "velmoraMMITest";

// Fixed width, so the probe lines of the four selects line up.
static const char *const reg_name[VELMORA_FSELS] = {
    "I2C Bridge   ",
    "PWR2         ",
    "Serial Bridge",
    "LED          ",
};

static const char *regName(unsigned char fsel)
{
    return fsel < VELMORA_FSELS ? reg_name[fsel] : "Unknown      ";
}

// Messages of one probe phase at the own slot address, and of a foreign slot
// address whose bit changed.
typedef struct phase_texts {
    const char *own_fail;
    const char *own_pass;
    const char *foreign_fail;
} phase_texts_t;

static const char foreign_pass[] =
    "%s: MMB SLOT MISMATCH unchanged %s, s_ad %x FC_ID %d ctrl %x prev %x msk %x passed.\n";
static const char foreign_clear_fail[] =
    "%s: FAIL - MMB SLOT MISMATCH changed %s, s_ad %x FC_ID %d ctrl %x prev %x msk %x.\n";

static const phase_texts_t clear_texts_fsel = {
    "%s: FAIL - MMB SLOT MATCH clear bit %s, s_ad %x FC_ID %d ctrl %x msk %x.\n",
    "%s: MMB SLOT MATCH clear bit %s, s_ad %x FC_ID %d ctrl %x msk %x passed.\n",
    foreign_clear_fail,
};

static const phase_texts_t clear_texts_s_ad = {
    // Two blanks before "clear": the board tool's established wording.
    "%s: FAIL - MMB SLOT MATCH  clear bit %s, s_ad %x FC_ID %d ctrl %x msk %x.\n",
    "%s: MMB SLOT MATCH  clear bit %s, s_ad %x FC_ID %d ctrl %x msk %x passed.\n",
    foreign_clear_fail,
};

static const phase_texts_t set_texts = {
    // Three blanks before "set", and "mask" in the foreign line: the board
    // tool's established wording.
    "%s: FAIL - MMB SLOT MATCH   set bit %s, s_ad %x FC_ID %d ctrl %x msk %x.\n",
    "%s: MMB SLOT MATCH   set bit %s, s_ad %x FC_ID %d ctrl %x msk %x passed.\n",
    "%s: FAIL - MMB SLOT MISMATCH changed %s, s_ad %x FC_ID %d ctrl %x prev %x mask %x.\n",
};

struct select_check {
    const char *fct_name;
    const phase_texts_t *clear;
    bool walks_s_ad;  // else it walks fsel, with s_ad held
};

const select_check_t fsel_fast_check = {"do_fsel_check_fast", &clear_texts_fsel, false};
const select_check_t s_ad_fast_check = {"do_s_ad_check_fast", &clear_texts_s_ad, true};

// Compares the fsel bit after a strobe of `data`: the own slot takes the
// data bit, any other slot leaves the bit as it was.
static int check_phase(const select_check_t *check, const phase_texts_t *texts,
                       unsigned char fc_id, unsigned char s_ad, unsigned char fsel,
                       unsigned char data, const select_bytes_t *bytes)
{
    unsigned char mask = (unsigned char)(1u << fsel);
    unsigned char now = bytes->cvalue & mask;
    unsigned char before = bytes->prev_cvalue & mask;
    const char *name = check->fct_name;
    bool own = s_ad == (fc_id | VELMORA_OWN_SLOT);
    bool ok = own ? (now != 0) == (data != 0) : now == before;

    if (ok && dbg <= 1)
        return 0;
    if (own)
        printf(ok ? texts->own_pass : texts->own_fail, name, regName(fsel), s_ad, fc_id,
               bytes->cvalue, mask);
    else
        printf(ok ? foreign_pass : texts->foreign_fail, name, regName(fsel), s_ad, fc_id,
               bytes->cvalue, bytes->prev_cvalue, mask);
    return ok ? 0 : 1;
}

// Strobes `data` in and checks the control-status byte that follows.
static int probe_phase(sysModHandle_t *handle, const select_check_t *check,
                       const phase_texts_t *texts, unsigned char fc_id, unsigned char s_ad,
                       unsigned char fsel, unsigned char data, select_bytes_t *bytes)
{
    int failed = 0;

    if (write_test_fixture(handle, s_ad, data, fsel) != 0 && velmoraFail(&failed))
        return 1;
    if (read_ctrl_status(handle, check->fct_name, &bytes->cvalue) != 0 && velmoraFail(&failed))
        return 1;
    if (check_phase(check, texts, fc_id, s_ad, fsel, data, bytes) != 0 && velmoraFail(&failed))
        return 1;
    return failed;
}

int velmoraSelectProbe(sysModHandle_t *handle, const select_check_t *check, unsigned char fc_id,
                       unsigned char s_ad, unsigned char fsel, select_bytes_t *bytes)
{
    int failed = 0;

    if (read_ctrl_status(handle, check->fct_name, &bytes->prev_cvalue) != 0 &&
        velmoraFail(&failed))
        return 1;
    if (probe_phase(handle, check, check->clear, fc_id, s_ad, fsel, 0, bytes) != 0 &&
        velmoraFail(&failed))
        return 1;
    bytes->prev_cvalue = bytes->cvalue;
    if (probe_phase(handle, check, &set_texts, fc_id, s_ad, fsel, 1, bytes) != 0 &&
        velmoraFail(&failed))
        return 1;
    return failed;
}

// One probe for every value of the walked coordinate, the other one held.
static int fast_check(sysModHandle_t *handle, const select_check_t *check, unsigned char fc_id,
                      unsigned char held)
{
    unsigned char values = check->walks_s_ad ? VELMORA_S_ADS : VELMORA_FSELS;
    select_bytes_t bytes = {0, 0};
    int failed = 0;

    for (unsigned char value = 0; value < values; ++value) {
        unsigned char s_ad = check->walks_s_ad ? value : held;
        unsigned char fsel = check->walks_s_ad ? held : value;
        if (velmoraSelectProbe(handle, check, fc_id, s_ad, fsel, &bytes) != 0 &&
            velmoraFail(&failed))
            return 1;
    }
    return failed;
}

int do_fsel_check_fast(sysModHandle_t *handle, unsigned char fc_id, unsigned char s_ad)
{
    return fast_check(handle, &fsel_fast_check, fc_id, s_ad);
}

int do_s_ad_check_fast(sysModHandle_t *handle, unsigned char fc_id, unsigned char fsel)
{
    return fast_check(handle, &s_ad_fast_check, fc_id, fsel);
}

typedef int (*fast_check_fn)(sysModHandle_t *handle, unsigned char fc_id, unsigned char value);

// Runs a fast check for every value of the coordinate that it holds fixed.
static int slow_loop(sysModHandle_t *handle, const char *fct_name, unsigned char fc_id,
                     unsigned char values, fast_check_fn fast)
{
    int failed = 0;

    for (unsigned char value = 0; value < values; ++value) {
        if (fast(handle, fc_id, value) != 0) {
            // "S_AD" in the fsel loop too: the board tool's established wording.
            printf("%s: FAIL - MMB S_AD %x.\n", fct_name, value);
            if (velmoraFail(&failed))
                return 1;
        } else if (dbg > 1) {
            printf("%s: MMB S_AD %x passed.\n", fct_name, value);
        }
    }
    return failed;
}

int do_s_ad_check_slow(sysModHandle_t *handle, unsigned char fc_id)
{
    return slow_loop(handle, "do_s_ad_check_slow", fc_id, VELMORA_S_ADS, do_fsel_check_fast);
}

int do_fsel_check_slow(sysModHandle_t *handle, unsigned char fc_id)
{
    return slow_loop(handle, "do_fsel_check_slow", fc_id, VELMORA_FSELS, do_s_ad_check_fast);
}

// What the MMI test carries from step to step and from FC_ID to FC_ID: after
// a failed read the next step sees what the last good one left.
typedef struct mmi_state {
    int count;  // count word of the reads
    unsigned char bvalue;
    velmora_slot_text_t text;
    uint16_t value;  // IOX and temperature
} mmi_state_t;

// A failed read leaves bvalue as it was.
static int read_slot_id(sysModHandle_t *handle, mmi_state_t *st)
{
    if (velmoraReadSlotId(handle, &st->count, st->text, &st->bvalue) != 0) {
        printf("%s: FAIL - I2C FC_ID read failed.\n", mmi_fn);
        return 1;
    }
    if (dbg > 2)
        printf("%s: I2C FC_ID read %d from %s\n", mmi_fn, st->bvalue, st->text);
    return 0;
}

// Gives the board an FC_ID and reads the slot ID that follows from it.
static int give_fc_id(sysModHandle_t *handle, unsigned char fc_id, mmi_state_t *st)
{
    int failed = 0;

    if (write_fc_id(handle, mmi_fn, fc_id) != 0 && velmoraFail(&failed))
        return 1;
    if (read_slot_id(handle, st) != 0 && velmoraFail(&failed))
        return 1;
    return failed;
}

// The management module must report the slot of the FC_ID just given.
static int check_fc_id_readback(sysModHandle_t *handle, unsigned char fc_id, mmi_state_t *st)
{
    int failed = 0;

    if (give_fc_id(handle, fc_id, st) != 0 && velmoraFail(&failed))
        return 1;
    if (st->bvalue != fc_id) {
        printf("%s: FAIL - I2C FC_ID did not match was %d s/b %d.\n", mmi_fn, st->bvalue, fc_id);
        if (velmoraFail(&failed))
            return 1;
    } else if (dbg > 1) {
        printf("%s: I2C FC_ID matched was %d s/b %d.\n", mmi_fn, st->bvalue, fc_id);
    }
    return failed;
}

// The IOX and temperature values are only shown; the temperature read keeps
// the count word of the IOX read.
static int show_iox_and_temperature(sysModHandle_t *handle, mmi_state_t *st)
{
    int failed = 0;

    st->count = 2;
    if (hilGetMMIData(handle, SYS_HW_MMI, MMI_VELMORA_IOX_DATA, &st->count, &st->value) != 0) {
        // No "failed" in this line or the temperature one: the board tool's established wording.
        printf("%s: FAIL - I2C VELMORA IOX read.\n", mmi_fn);
        if (velmoraFail(&failed))
            return 1;
    } else if (dbg > 1) {
        printf("%s: I2C VELMORA IOX read %04x passed.\n", mmi_fn, st->value);
    }
    if (hilGetMMIData(handle, SYS_HW_MMI, MMI_VELMORA_LM75_DATA, &st->count, &st->value) != 0) {
        printf("%s: FAIL - I2C VELMORA temperature read.\n", mmi_fn);
        if (velmoraFail(&failed))
            return 1;
    } else if (dbg > 1) {
        // "2C" is the board tool's established wording.
        printf("%s: 2C VELMORA temperature read %d %04x passed.\n", mmi_fn, st->value, st->value);
    }
    return failed;
}

// Both slow loops for one FC_ID: 128 probes.
static int check_slot_select(sysModHandle_t *handle, unsigned char fc_id, mmi_state_t *st)
{
    int failed = 0;

    st->count = 1;
    if (give_fc_id(handle, fc_id, st) != 0 && velmoraFail(&failed))
        return 1;
    if (read_ctrl_status(handle, mmi_fn, &st->bvalue) != 0 && velmoraFail(&failed))
        return 1;
    if (show_iox_and_temperature(handle, st) != 0 && velmoraFail(&failed))
        return 1;
    if (do_s_ad_check_slow(handle, fc_id) != 0) {
        printf("%s: FAIL - MMB s_ad slow, fsel fast test with FC_ID = %d.\n", mmi_fn, fc_id);
        if (velmoraFail(&failed))
            return 1;
    }
    if (do_fsel_check_slow(handle, fc_id) != 0) {
        printf("%s: FAIL - MMB fsel slow, s_ad fast test with FC_ID = %d.\n", mmi_fn, fc_id);
        if (velmoraFail(&failed))
            return 1;
    }
    return failed;
}

// The count word is set once for the whole read-back phase, and again for
// each FC_ID of the slot-select phase.
int velmoraMMITest(sysModHandle_t *handle)
{
    mmi_state_t st = {1, 0, {0}, 0};
    int failed = 0;

    for (unsigned char fc_id = 0; fc_id < VELMORA_FC_IDS; ++fc_id)
        if (check_fc_id_readback(handle, fc_id, &st) != 0 && velmoraFail(&failed))
            return 1;
    for (unsigned char fc_id = 0; fc_id < VELMORA_FC_IDS; ++fc_id)
        if (check_slot_select(handle, fc_id, &st) != 0 && velmoraFail(&failed))
            return 1;
    return failed;
}

// Nothing to undo: the test leaves FC_ID 3 and the last fixture byte.
int velmoraPostMMISetup(sysModHandle_t *)
{
    return 0;
}
