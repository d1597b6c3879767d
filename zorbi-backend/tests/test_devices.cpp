/*
 * Checks the Zorbi device classes and how the Zorbi backend picks among them. The golden model has
 * a fixed name, type, power, 4x4 grid and single port. The hardware board gets a UID derived from
 * the golden model's UID by name hashing. The tests also cover grid reloading and the backend's
 * select_devices and select_device paths, whose grid and ports are read back through
 * ZorbiBackendInspector. Selection copies rows, cols and ports from the chosen device, and bad UID
 * sets or foreign devices are refused with logic_error.
 */
#include <ryn/devices/zorbi/devices.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include <boost/uuid/name_generator_sha1.hpp>
#include <gtest/gtest.h>

#include <ryn/backends/zorbi/backend.h>

#include "backend_inspector.h"
#include "log_capture.h"

namespace ryn::backends::zorbi {
namespace {

using devices::zorbi::Port;
using devices::zorbi::Zorbi;
using devices::zorbi::Zorbi_GM;
using devices::zorbi::Zorbi_HW;

// A device that is not a Zorbi processor.
class OtherDevice : public core::Device {
public:
    // Reports CPU rather than the NPU type of the Zorbi devices, and serves only to show that
    // select_device rejects a device of another kind.
    core::DeviceType get_type() const override { return core::DeviceType::CPU; }
    const std::string get_name() const override { return "other"; }
    float get_power() const override { return 1.0F; }
};


TEST(ZorbiDevices, GoldenModelDeviceDefaults) {
    Zorbi_GM device;
    EXPECT_EQ(device.get_name(), "Zorbiv1_GoldenModel");
    EXPECT_EQ(device.get_type(), core::DeviceType::NPU);
    EXPECT_EQ(device.get_power(), 0.0F);
    EXPECT_EQ(device.get_grid_cols_rows(), (std::pair<size_t, size_t>{4, 4}));
    EXPECT_EQ(device.get_grid_ports(), (std::vector<Port>{{0, 4, 0}}));
    // Two separately constructed golden models compare equal by UID, so the UID is fixed for the
    // type rather than made per instance.
    EXPECT_EQ(Zorbi_GM().get_uid(), device.get_uid());
}

TEST(ZorbiDevices, BoardUidIsNameBasedOnGoldenModelUid) {
    const Zorbi_GM golden_model;
    const Zorbi_HW board(16, 16, devices::zorbi::hw_board_ports);
    // The board UID is a version-5 name-based UUID: the golden model's UID is the namespace and
    // the board name is the name, and rebuilding it here pins that derivation.
    boost::uuids::name_generator_sha1 generator(golden_model.get_uid().tag);
    EXPECT_EQ(board.get_uid(), core::UID(generator("Zorbiv1_Board_v1.0")));
    EXPECT_EQ(board.get_uid().tag.version(), boost::uuids::uuid::version_name_based_sha1);
    EXPECT_EQ(board.get_name(), "Zorbiv1_Board_v1.0");
    EXPECT_EQ(board.get_grid_ports(), (std::vector<Port>{{4, 4, 0}}));
    // Grid size and ports take no part in the UID: a 2x3 board with no ports gets the same one as
    // the 16x16 board.
    EXPECT_EQ(Zorbi_HW(2, 3, {}).get_uid(), board.get_uid());
}

TEST(ZorbiDevices, LoadCoreGridParamsReplacesGrid) {
    Zorbi_GM device;
    ::testing::internal::CaptureStdout();
    // Arguments are rows then cols, so 8 rows and 6 cols come back from get_grid_cols_rows as the
    // pair {6, 8}; the call also prints its own name to stdout.
    device.load_core_grid_params(8, 6, {{1, 2, 0}});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Zorbi_GM::load_core_grid_params\n");
    EXPECT_EQ(device.get_grid_cols_rows(), (std::pair<size_t, size_t>{6, 8}));
    EXPECT_EQ(device.get_grid_ports(), (std::vector<Port>{{1, 2, 0}}));
}

TEST(ZorbiDevices, BackendOffersOnlyTheGoldenModel) {
    const auto backend = ZorbiBackend::create();
    const auto offered = backend->get_devices();
    ASSERT_EQ(offered.size(), 1U);
    EXPECT_EQ(offered[0]->get_name(), "Zorbiv1_GoldenModel");
    // A second get_devices call yields the same UID, so a caller can keep a device UID between
    // calls and select by it later.
    EXPECT_EQ(offered[0]->get_uid(), backend->get_devices()[0]->get_uid());
}

TEST(ZorbiDeviceSelection, SelectingTheGoldenModelCopiesItsGrid) {
    auto created = ZorbiBackend::create();
    // create returns the base Backend; the cast reaches the Zorbi members that
    // ZorbiBackendInspector and select_device need.
    auto& backend = static_cast<ZorbiBackend&>(*created);
    const auto uid = backend.get_devices()[0]->get_uid();
    core::testing::LogCapture log;
    // Selecting the golden model by UID logs that it carries the default grid and points to
    // select_device for other grids; the 4x4 grid and port {0, 4, 0} are then copied into the
    // backend.
    backend.select_devices({uid});
    EXPECT_NE(log.text().find("Selected Zorbi_GM device was created with default core grid "
                              "configuration.\nUse select_device method"),
              std::string::npos);
    EXPECT_EQ(ZorbiBackendInspector::rows(backend), 4U);
    EXPECT_EQ(ZorbiBackendInspector::cols(backend), 4U);
    EXPECT_EQ(ZorbiBackendInspector::ports(backend), (std::vector<Port>{{0, 4, 0}}));
}

TEST(ZorbiDeviceSelection, EmptySetChangesNothing) {
    auto created = ZorbiBackend::create();
    auto& backend = static_cast<ZorbiBackend&>(*created);
    core::testing::LogCapture log;
    // An empty set neither logs nor selects, so the backend keeps its construction state of 16
    // rows and no ports, distinct from the golden model's 4x4.
    backend.select_devices({});
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(backend.get_current_devices().empty());
    EXPECT_EQ(ZorbiBackendInspector::rows(backend), 16U);
    EXPECT_TRUE(ZorbiBackendInspector::ports(backend).empty());
}

TEST(ZorbiDeviceSelection, SelectionErrors) {
    const core::UID golden_model = Zorbi_GM().get_uid();
    struct Case {
        std::set<core::UID> uids;
        std::string error;
    };
    // The first case holds both a valid and an unknown UID yet expects the one-device message, so
    // the size check comes before the UID lookup.
    const Case cases[] = {
        {{golden_model, core::UID()}, "Backend supports execution on only one device."},
        {{core::UID()}, "Not all devices were selected."},
    };
    for (const auto& c : cases) {
        auto created = ZorbiBackend::create();
    auto& backend = static_cast<ZorbiBackend&>(*created);
        try {
            backend.select_devices(c.uids);
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
        // After either failure no device is current and no ports are set, so a refused selection
        // applies nothing.
        EXPECT_TRUE(backend.get_current_devices().empty()) << c.error;
        EXPECT_TRUE(ZorbiBackendInspector::ports(backend).empty()) << c.error;
    }
}

TEST(ZorbiDeviceSelection, SelectDeviceTakesABoardGrid) {
    auto created = ZorbiBackend::create();
    auto& backend = static_cast<ZorbiBackend&>(*created);
    // select_device takes ownership of the device and copies its grid: the board's 16x16 grid and
    // port {4, 4, 0} replace the backend's previous state.
    backend.select_device(std::make_unique<Zorbi_HW>(16, 16, devices::zorbi::hw_board_ports));
    EXPECT_EQ(ZorbiBackendInspector::rows(backend), 16U);
    EXPECT_EQ(ZorbiBackendInspector::cols(backend), 16U);
    EXPECT_EQ(ZorbiBackendInspector::ports(backend), (std::vector<Port>{{4, 4, 0}}));

    auto golden_model = std::make_unique<Zorbi_GM>();
    // The golden model reloaded to 8 rows and 6 cols is taken with that grid rather than the
    // default 4x4, so select_device reads the instance it is handed.
    golden_model->load_core_grid_params(8, 6, {{0, 2, 0}});
    backend.select_device(std::move(golden_model));
    EXPECT_EQ(ZorbiBackendInspector::rows(backend), 8U);
    EXPECT_EQ(ZorbiBackendInspector::cols(backend), 6U);
}

TEST(ZorbiDeviceSelection, SelectDeviceRefusesOtherDevices) {
    auto created = ZorbiBackend::create();
    auto& backend = static_cast<ZorbiBackend&>(*created);
    // The inner catch checks the message, then rethrows so that EXPECT_THROW still sees the
    // logic_error.
    EXPECT_THROW(
        {
            try {
                backend.select_device(std::make_unique<OtherDevice>());
            } catch (const std::logic_error& error) {
                EXPECT_STREQ(error.what(), "Unsupported device was selected.");
                throw;
            }
        },
        std::logic_error);
    EXPECT_EQ(backend.get_current_devices().size(), 1U);
}

}  // namespace
}  // namespace ryn::backends::zorbi
