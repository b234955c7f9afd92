/*
 * Hands libFuzzer's bytes unchanged to the amount and field checks.
 */
#include "tests/fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orv::fuzz::amounts_and_fields(data, size);
    return 0;
}
