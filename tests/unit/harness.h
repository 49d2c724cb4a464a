// Test fixture: an interpreter state with immortals, stacks and the root catch frame.
#ifndef ZORV_TESTS_HARNESS_H
#define ZORV_TESTS_HARNESS_H

#include <gtest/gtest.h>

#include <string>

#include "zorv/zorv.h"

void zorv_test_setup();
void zorv_test_teardown();
// Frees the main stash and every other value the interpreter holds but the
// descriptor-to-pid array and the shared key table (teardown does it too).
void zorv_test_free_symbol_tables();

class ZorvTest : public ::testing::Test {
  protected:
    void SetUp() override { zorv_test_setup(); }
    void TearDown() override { zorv_test_teardown(); }
};

// Runs f in a child process and returns its stderr and exit status.
struct ChildResult {
    std::string err;
    int status;
};
ChildResult run_in_child(void (*f)(void *), void *arg);

#endif
