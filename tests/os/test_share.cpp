// The start-up checks of a data directory: a local one passes them, and the
// mount options known to keep locks on one machine or to serve stale records
// are named.
#include <gtest/gtest.h>

#include <string>

#include "os/share.h"
#include "support/temp_dir.h"

using namespace dk;
using namespace dk::testsupport;

TEST(Share, ALocalDirectoryPassesEveryCheckAndCountsAsLocal) {
    TempDir dir;
    EXPECT_TRUE(shareWarnings(".").empty());
    EXPECT_TRUE(fileSystemAt(".").local) << fileSystemAt(".").name;
    EXPECT_TRUE(fs::is_empty(".")) << "the probe file is removed";
    treatEveryFileSystemAsShared(true);
    EXPECT_FALSE(fileSystemAt(".").local);
    treatEveryFileSystemAsShared(false);
}

TEST(Share, MountOptionsThatBreakSharingAreNamed) {
    struct Case {
        const char* type;
        const char* options;
        const char* named;  // a word of the warning; nullptr: none
    };
    const Case cases[] = {
        {"nfs4", "rw,relatime,vers=4.2,hard,proto=tcp,local_lock=none", nullptr},
        {"nfs", "rw,vers=3,nolock,proto=tcp", "nolock"},
        {"nfs4", "rw,vers=4.1,local_lock=all", "local_lock"},
        {"nfs", "rw,vers=3,local_lock=posix", "local_lock"},
        {"cifs", "rw,vers=3.1.1,cache=strict,nobrl", "nobrl"},
        {"smb3", "rw,cache=loose", "cache=loose"},
        {"cifs", "rw,vers=3.1.1,cache=strict", nullptr},
        {"cifs", "rw,cache=none,actimeo=0", nullptr},
        {"fuse.glusterfs", "rw,relatime,user_id=0,allow_other", nullptr},
        {"ext4", "rw,nolock", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.options);
        const auto w = mountOptionWarnings(c.type, c.options);
        if (!c.named) {
            EXPECT_TRUE(w.empty());
            continue;
        }
        ASSERT_EQ(w.size(), 1u);
        EXPECT_NE(w[0].find(c.named), std::string::npos) << w[0];
    }
}
