// Per-user files: a file in the working directory is copied into the user's folder on first
// use, with its permission bits, so that a secret stays readable by its owner only.
#include "onlinejob.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

TEST(UserFile, CopyKeepsPermissions) {
  ASSERT_EQ(system("rm -rf userfile_dir && mkdir userfile_dir"), 0);
  struct Case {
    const char *name;
    mode_t mode;
  } cases[] = {{"userfile_secret.txt", 0600}, {"userfile_shared.txt", 0644}};
  setenv("VEK_USER_DIR", "userfile_dir", 1);
  for (const Case &c : cases) {
    {
      std::ofstream f(c.name);
      f << "contents of " << c.name << "\n";
    }
    ASSERT_EQ(chmod(c.name, c.mode), 0);
    std::string path = vek_user_file(c.name);
    EXPECT_EQ(path, std::string("userfile_dir/") + c.name);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 0777, c.mode) << c.name;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), std::string("contents of ") + c.name + "\n");
    remove(c.name);
  }
  unsetenv("VEK_USER_DIR");
}
