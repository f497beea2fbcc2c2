// A temporary directory for the dos/ unit tests, made the current directory
// for the test and removed with its contents afterwards.  Drive mappings set
// by a test are cleared again.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dos::testing {

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vlmdos.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The canonical path, as getcwd() will report it.
    dir_ = std::filesystem::canonical(tmpl).string();
    char* cwd = getcwd(nullptr, 0);
    saved_ = cwd;
    free(cwd);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    if (chdir(saved_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << saved_;
    for (char d = 'A'; d <= 'Z'; ++d) {
      unsetenv((std::string("VLM_DRIVE_") + d).c_str());
      unsetenv((std::string("VLM_DRIVE_") + static_cast<char>(d - 'A' + 'a')).c_str());
    }
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(dir_, ec);
  }

  // Host path inside the temporary directory.
  std::string At(const std::string& name) const { return dir_ + "/" + name; }

  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream out(At(name), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(At(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void MakeDir(const std::string& name) const { mkdir(At(name).c_str(), 0777); }
  // Names in a host directory, sorted.
  std::vector<std::string> List(const std::string& name = "") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(name.empty() ? dir_ : At(name))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;    // canonical host path of the temporary directory
  std::string saved_;  // the current directory before the test
};

}  // namespace dos::testing
