/*
 * Tests that VolumeRoot finds the mount point holding a path, before and after a tmpfs is mounted
 * inside a temporary folder, and that mount-table parsing and fixed-drive selection read a fixed
 * table as expected.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/mounts_posix.h"
#include "platform/volume.h"
#include "tests/testutil.h"

namespace pel::platform {
namespace {

using pel::testing::TempDir;

TEST(VolumeRoot, IsTheMountPointHoldingThePath) {
  TempDir tmp;
  EXPECT_EQ(VolumeRoot("/").value(), "/");
  pel::testing::MakeDirs(tmp / "mnt/deep/er");
  auto outer = VolumeRoot(tmp / "mnt/deep");
  ASSERT_TRUE(outer);
  pel::testing::TmpfsMount mount(tmp / "mnt");
  if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs was refused";
  // The new tmpfs hides the folders made beneath it before mounting, so they are made again.
  pel::testing::MakeDirs(tmp / "mnt/deep/er");
  EXPECT_EQ(VolumeRoot(tmp / "mnt/deep/er").value(), tmp / "mnt");
  EXPECT_EQ(VolumeRoot(tmp / "mnt").value(), tmp / "mnt");
  // The missing path cannot be resolved, so its parent folder's mount decides.
  EXPECT_EQ(VolumeRoot(tmp / "mnt/missing").value(), tmp / "mnt");  // its folder decides
  EXPECT_EQ(VolumeRoot(tmp / "elsewhere").value(), *outer);
  // Through a link, the volume is where the link leads.
  ASSERT_EQ(symlink((tmp / "mnt/deep").c_str(), (tmp / "via").c_str()), 0);
  EXPECT_EQ(VolumeRoot(tmp / "via/er").value(), tmp / "mnt");
}

TEST(FixedDrivesTest, ChoosesWritableBlockDevices) {
  const char k_table[] =
      "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
      "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "30 27 8:1 / /boot rw - ext4 /dev/sda1 rw\n"
      "31 27 8:2 / /mnt/data\\040disk rw - xfs /dev/sdb1 rw\n"
      "32 27 8:3 / /media/cd ro - iso9660 /dev/sr0 ro\n"
      "33 27 8:4 / /home rw - ext4 /dev/sda2 rw\n"
      "34 27 8:5 / /snap/x ro - squashfs /dev/loop0 ro\n"
      "35 27 0:30 / /tmp rw - tmpfs tmpfs rw\n"
      "garbage line\n";
  // The garbage line yields no entry, leaving eight mounts from nine lines.
  auto mounts = ParseMountInfo(k_table);
  ASSERT_EQ(mounts.size(), 8u);
  EXPECT_EQ(mounts[3].mount_point, "/mnt/data disk");
  EXPECT_TRUE(mounts[4].read_only);
  for (auto& m : mounts) m.block_device = m.source.starts_with("/dev/");
  EXPECT_EQ(FixedDrivesOf(mounts), (std::vector<std::string>{"/", "/home", "/mnt/data disk"}));
  EXPECT_EQ(FixedDrives().front(), "/");
}

}  // namespace
}  // namespace pel::platform
