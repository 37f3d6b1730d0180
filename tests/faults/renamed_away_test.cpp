// The file system changing between the look-up of a name and the open on the real binary: what
// went away decides the report, as if it had gone before the look-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/e2e/fixture.h"

namespace vant::e2e {
namespace {

class RenamedAway : public RealRun {};

TEST_F(RenamedAway, AFolderGoneBeforeTheOpenIsPathNotFound) {
  struct Case {
    const char* from; // renamed just before the open
    const char* to;
    const char* report; // the report line starts so
  };
  const Case cases[] = {
      {"sub", "gone", "Path not found in module VORANDE  at address "},
      {"sub/deep", "sub/gone", "Path not found in module VORANDE  at address "},
      {"sub/deep/IN.CAT", "sub/deep/OUT.CAT", "File not found in module VORANDE  at address "},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_ + "/sub");
    std::filesystem::remove_all(dir_ + "/gone");
    ASSERT_TRUE(std::filesystem::create_directories(dir_ + "/sub/deep"));
    Write("sub/deep/IN.CAT", "a,b,c\r\n");
    Launch l = BaseLaunch();
    l.env.push_back("LD_PRELOAD=" + std::string(VANT_PRELOAD));
    l.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    l.env.push_back("VANT_FAULT_PATH=" + dir_);
    l.env.push_back("VANT_RENAME_FROM=" + dir_ + "/" + c.from);
    l.env.push_back("VANT_RENAME_TO=" + dir_ + "/" + c.to);
    auto t = Start(l);
    t->Send("sub\\deep\\in.cat\r");
    ASSERT_TRUE(t->WaitForText(4, "Hit any key to return to system")) << c.from << "\n"
                                                                      << t->Screen();
    EXPECT_EQ(0u, t->Row(2).find(c.report)) << c.from << "\n" << t->Screen();
    // The rename did happen: the look-up had found the file where it was.
    struct stat st {};
    EXPECT_EQ(0, ::stat((dir_ + "/" + c.to).c_str(), &st)) << c.to;
    t->Pump(400);
    t->Send("k");
    ExpectCleanEnd(*t);
  }
}

} // namespace
} // namespace vant::e2e
