// CSV files become ds_grids of strings.
#include "DsTestSupport.h"
#include "data/Files.h"
#include "data/DataInstaller.h"
#include "platform/Csv.h"
#include "support/TempDir.h"

namespace {

std::string g_saveFolder;
const char* SaveFolder() { return g_saveFolder.c_str(); }

// The test's temporary folder is the save area, so that its full paths pass the sandbox.
class DsCsv : public DsTest {
protected:
    void SetUp() override
    {
        DsTest::SetUp();
        g_saveFolder = dir.path() + "/";
        static constexpr LoadSaveServices kServices = {SaveFolder, nullptr, nullptr};
        LoadSave_SetServices(&kServices);
        Data_InstallHooks();
    }
    void TearDown() override
    {
        LoadSave_SetServices(nullptr);
        DsTest::TearDown();
    }
    TempDir dir;
};

TEST_F(DsCsv, AFileBecomesAGridOfStrings)
{
    const std::string path = dir.file("table.csv");
    TempDir::Write(path, "name,score\r\n\"Smith, J\",10\r\nshort\r\n");
    const int32_t id = Support_LoadCSV(path.c_str());
    ASSERT_EQ(id, 0);
    RunSteps({
        {"ds_grid_width", {R(0)}, "2"},
        {"ds_grid_height", {R(0)}, "3"},
        {"ds_grid_get", {R(0), R(0), R(1)}, "'Smith, J'"},
        {"ds_grid_get", {R(0), R(1), R(1)}, "'10'"},  // fields stay strings
        {"ds_grid_get", {R(0), R(1), R(2)}, "0"},     // a missing field keeps the initial value
    });
    EXPECT_EQ(Support_LoadCSV(dir.file("none.csv").c_str()), -1);
    TempDir::Write(path, "");
    EXPECT_EQ(Support_LoadCSV(path.c_str()), -1);
    EXPECT_EQ(DS_CountLive(DS_KIND_GRID), 1);
}

}  // namespace
