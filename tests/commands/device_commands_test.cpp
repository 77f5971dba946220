// The device commands through the real program: the identity is made once, read back, and its
// private halves are protected with the key kept in the user's data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using Json = nlohmann::json;

Json call(int id, const char* cmd, Json args = Json::object()) { return {{"id", id}, {"cmd", cmd}, {"args", args}}; }

TEST(DeviceCommands, InitializeOnceAndReadBack) {
  testing::TempDir home;
  // No secret service here (none answers on a bus that does not exist): the key file is used.
  auto out = testing::run_headless(
      home.path(),
      {call(1, "get_device_info"), call(2, "get_pre_key_bundle"), call(3, "initialize_device"),
       call(4, "initialize_device", {{"deviceName", "Laptop"}, {"userId", nullptr}}), call(5, "get_device_info"),
       call(6, "initialize_device", {{"deviceName", "Again"}}), call(7, "get_pre_key_bundle", {{"x", 1}})},
      {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() / "no-bus").string()}});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  auto r = out.replies();
  ASSERT_EQ(r.size(), 7u) << out.out;
  EXPECT_EQ(r[0], Json::parse(R"({"id":1,"ok":true,"value":null})"));
  EXPECT_EQ(r[1]["error"], "Query returned no rows");
  EXPECT_EQ(r[2]["error"],
            "invalid args `deviceName` for command `initialize_device`: command initialize_device "
            "missing required key deviceName");
  ASSERT_TRUE(r[3]["ok"].get<bool>()) << r[3];
  EXPECT_EQ(r[3]["value"]["device_name"], "Laptop");
  EXPECT_EQ(r[4]["value"], r[3]["value"]);
  EXPECT_EQ(r[5]["error"], "Device already initialized");
  ASSERT_TRUE(r[6]["ok"].get<bool>()) << r[6];
  EXPECT_EQ(r[6]["value"]["device_id"], r[3]["value"]["device_id"]);
  EXPECT_EQ(r[6]["value"]["one_time_pre_keys"].size(), 100u);

  auto key_file = home.path() / "com.dorvane.app" / "secret.key";
  struct stat st {};
  ASSERT_EQ(stat(key_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(out.err.find("dvs1:"), std::string::npos);
}

}  // namespace
}  // namespace dorvane
