// The test program's entry: new password hashes take the lowest cost, so the
// many fixtures that write a password file cost nothing.
#include <gtest/gtest.h>

#include "store/password_hash.h"

int main(int argc, char** argv) {
    dk::useLowestPasswordHashCost();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
