// Private declarations of the Velmora unit (Velmora and Velmora2 boards):
// management-module register access, the slot-select checks and the
// failure rule that every Velmora function follows.
#ifndef VELMORA_INTERNAL_H
#define VELMORA_INTERNAL_H

#include "embedded_diag.h"

enum {
    VELMORA_FC_IDS = 4,     // FC_ID 0 to 3
    VELMORA_S_ADS = 16,     // fixture slot address 0 to 15
    VELMORA_FSELS = 4,      // fixture function select 0 to 3
    VELMORA_OWN_SLOT = 12,  // own slot address: FC_ID OR 12
    VELMORA_SLOT_ID_LEN = 6,
};

// Every Velmora function keeps a `failed` flag. Below PASS_FAIL_V the first
// failure ends the function (and each caller above it) at once with 1; from
// PASS_FAIL_V on every failure is reported and the function goes on, ending
// with 1 all the same. Returns true when the caller must return 1 now.
static inline bool velmoraFail(int *failed)
{
    *failed = 1;
    return dbg < PASS_FAIL_V;
}

// Management-module register access. `fct_name` prefixes the messages.
int write_fc_id(sysModHandle_t *handle, const char *fct_name, unsigned char data);
int read_ctrl_status(sysModHandle_t *handle, const char *fct_name, unsigned char *cvalue);
int write_test_fixture(sysModHandle_t *handle, unsigned char s_ad, unsigned char data,
                       unsigned char fsel);

// The slot ID text as the management module reports it; the spare byte keeps
// it terminated whatever the platform leaves in the six.
typedef char velmora_slot_text_t[VELMORA_SLOT_ID_LEN + 1];

// The FC_ID that a slot ID text names: the number from index 4 on, less one,
// as a byte ("SLOT3" gives 2; no digits there give 255).
unsigned char velmoraSlotIdValue(const velmora_slot_text_t text);
// Reads the slot ID text; on success *value takes its FC_ID. Returns the
// platform's result; the caller reports.
int velmoraReadSlotId(sysModHandle_t *handle, int *count, velmora_slot_text_t text,
                      unsigned char *value);

// The control-status byte before and after a fixture write, owned by one
// fast check call and carried from probe to probe.
typedef struct select_bytes {
    unsigned char prev_cvalue;
    unsigned char cvalue;
} select_bytes_t;

// What tells the two fast checks apart in their probe messages: their name
// and the gap before "clear" in the own-slot clear-phase lines.
typedef struct select_check select_check_t;

extern const select_check_t fsel_fast_check;
extern const select_check_t s_ad_fast_check;

// One probe of (s_ad, fsel) for the board given FC_ID fc_id: strobe data 0,
// then data 1, checking the fsel bit of the control-status byte after each.
int velmoraSelectProbe(sysModHandle_t *handle, const select_check_t *check, unsigned char fc_id,
                       unsigned char s_ad, unsigned char fsel, select_bytes_t *bytes);

int do_fsel_check_fast(sysModHandle_t *handle, unsigned char fc_id, unsigned char s_ad);
int do_s_ad_check_fast(sysModHandle_t *handle, unsigned char fc_id, unsigned char fsel);
int do_s_ad_check_slow(sysModHandle_t *handle, unsigned char fc_id);
int do_fsel_check_slow(sysModHandle_t *handle, unsigned char fc_id);

// The board's test-control byte as the pre-VPD setup found it.
extern unsigned char velmora_test_ctrl;

#endif
