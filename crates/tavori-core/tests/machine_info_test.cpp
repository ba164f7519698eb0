// The machine serial: its form, that it is computed once per process, how the
// facts are read from a file tree, and the fingerprint of known facts.
#include "tavori_core/machine_info.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tavori_testing/temp_dir.hpp"

namespace tavori_core::machine_info {
namespace {

namespace fs = std::filesystem;

// Runs first in its process (ctest starts each test on its own), so the
// threads really race for the first computation.
TEST(MachineSerial, ThreadsRacingForTheFirstCallGetTheSameText) {
    // Eight threads call at once before any result is stored; all the pointers must be equal, so
    // one shared string is kept rather than one per caller.
    constexpr int kThreads = 8;
    // Each slot is written by only one thread and read after every join, so the array needs no
    // lock of its own.
    std::array<const std::string*, kThreads> seen{};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&seen, i] { seen[i] = &hardware_serial(); });
    for (auto& t : threads) t.join();
    for (const std::string* serial : seen) {
        EXPECT_EQ(serial, seen[0]);
        EXPECT_EQ(*serial, *seen[0]);
    }
}

TEST(MachineSerial, IsThePrefixAndTheFingerprintOfThisMachinesFacts) {
    const std::string& serial = hardware_serial();
    // 28 is the four-character prefix plus the 24 hex digits of the fingerprint.
    ASSERT_EQ(serial.size(), 28u);
    EXPECT_TRUE(serial.starts_with("TAVR")) << serial;
    // Only lower-case hex digits may follow the prefix.
    EXPECT_EQ(serial.find_first_not_of("0123456789abcdef", 4), std::string::npos) << serial;

    // Without a root, collect_raw reads this machine's own facts; fingerprinting them again must
    // reproduce the serial's tail exactly.
    const RawFacts facts = collect_raw();
    EXPECT_EQ(serial.substr(4),
              fingerprint(facts.processor_name, facts.serial_number, facts.hardware_address));
}

TEST(MachineSerial, LaterCallsReturnTheStoredText) {
    const std::string& first = hardware_serial();
    const std::string& second = hardware_serial();
    // Equal addresses show the stored string is returned, not a fresh copy.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first, second);
}

// Expected values computed independently with Python:
//   hashlib.sha256("one|two|three".encode()).hexdigest()[:24]
TEST(Fingerprint, IsTheHeadOfTheSha256OfTheJoinedFacts) {
    struct Case {
        const char* name;
        std::string_view processor, serial, address;
        std::string_view expected;
    };
    // The swapped row shows the fingerprint depends on the order of the facts, not just on their
    // set; the last row shows non-ASCII text is hashed as its UTF-8 bytes.
    const Case cases[] = {
        {.name = "three facts",
         .processor = "one",
         .serial = "two",
         .address = "three",
         .expected = "d8ea8e5ebbee204037548383"},
        {.name = "first two swapped",
         .processor = "two",
         .serial = "one",
         .address = "three",
         .expected = "73f195c718b070b0f47c8f4e"},
        {.name = "all empty: the two bars alone",
         .processor = "",
         .serial = "",
         .address = "",
         .expected = "565d240f5343e625ae579a4d"},
        {.name = "typical Linux facts",
         .processor = "AMD EPYC",
         .serial = "3d1219c7c4c5404aaa1f6d2a48adfda4",
         .address = "02:FC:00:00:00:01",
         .expected = "cc763405ace5773935f8ceb6"},
        {.name = "no address",
         .processor = "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz",
         .serial = "0123456789abcdef0123456789abcdef",
         .address = "",
         .expected = "35021c87db4609eb4280de8f"},
        {.name = "non-ASCII hashed as UTF-8",
         .processor = "Proze\u00dfsor \u00fc",
         .serial = "id",
         .address = "",
         .expected = "421cf1a5816bc6fae3535273"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fingerprint(c.processor, c.serial, c.address), c.expected);
    }
}

// A fake file system root with /proc, /etc and /sys parts, removed afterwards.
class MachineFacts : public ::testing::Test {
  protected:
    // With an empty root every path below would become relative to the working directory, so the
    // test stops before writing anything.
    void SetUp() override { ASSERT_FALSE(root_.empty()); }

    void write(const fs::path& relative, std::string_view content) const {
        // Parent folders are made first, so a single write can place a file at any depth.
        fs::create_directories((root_ / relative).parent_path());
        // Binary mode keeps carriage returns and other bytes exactly as given, which the trimming
        // test depends on.
        std::ofstream(root_ / relative, std::ios::binary) << content;
    }

    // An interface; physical ones have a "device" link as the kernel makes them,
    // whose "subsystem" links to the bus the device sits on (none when empty).
    void interface(std::string_view name, std::string_view address, bool physical,
                   std::string_view bus = "") const {
        const fs::path folder = root_ / "sys/class/net" / name;
        // The address goes through write with a path made relative again, so write's folder
        // creation also builds the interface folder.
        write(folder.lexically_relative(root_) / "address", address);
        if (physical) {
            const fs::path device = root_ / "sys/devices" / name;
            fs::create_directories(device);
            // Only physical interfaces get this device link; lo and br0 lack it, and that absence
            // is what marks them as virtual.
            fs::create_directory_symlink(device, folder / "device");
            if (!bus.empty()) {
                fs::create_directories(root_ / "sys/bus" / bus);
                // The relative target climbs from sys/devices/<name> two levels to sys/bus/<bus>,
                // so the link resolves inside the temporary root instead of the real /sys.
                fs::create_directory_symlink(fs::path("../../bus") / bus, device / "subsystem");
            }
        }
    }

    void typical_tree() const {
        // Two processors are listed, and the expected name comes from the first model name line.
        write("proc/cpuinfo",
              "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 158\n"
              "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\nflags\t\t: fpu\n\n"
              "processor\t: 1\nmodel name\t: Second CPU\n");
        write("etc/machine-id", "0123456789abcdef0123456789abcdef\n");
        // lo and br0 are virtual; of the two physical interfaces, enp3s0 sorts before wlp2s0, so
        // its address is the one expected.
        interface("lo", "00:00:00:00:00:00\n", false);
        interface("br0", "02:42:ac:11:00:01\n", false);
        interface("wlp2s0", "a4:5e:60:00:00:02\n", true);
        interface("enp3s0", "3c:22:fb:1a:2b:3c\n", true);
    }

    tavori_testing::TempDir temp_{"machine_info_test"};
    // temp_ is declared first, so it is built before root_ copies its path; members are
    // initialised in declaration order.
    const fs::path root_ = temp_.path();
};

TEST_F(MachineFacts, ReadsTheThreeFacts) {
    typical_tree();
    const RawFacts facts = collect_raw(root_);
    EXPECT_EQ(facts.processor_name, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    EXPECT_EQ(facts.serial_number, "0123456789abcdef0123456789abcdef");
    // The first physical interface by name, in upper case; br0 and lo are virtual.
    EXPECT_EQ(facts.hardware_address, "3C:22:FB:1A:2B:3C");
}

TEST_F(MachineFacts, FactsAreTrimmedOfWhiteSpaceAsAToolsOutputIs) {
    // Ordinary spaces lead and trail the name, followed by a no-break space; all of them are
    // trimmed, so the trimming is not limited to ASCII.
    write("proc/cpuinfo", "model name\t:   AMD EPYC 7B13 \u00a0\n");
    // Leading tab, the carriage return and the blank line after the id are all trimmed away.
    write("etc/machine-id", " \t3d1219c7c4c5404aaa1f6d2a48adfda4\r\n\n");
    // The lower-case address comes back upper case, as in the other rows.
    interface("eth0", "  02:fc:00:00:00:01 \n", true);
    const RawFacts facts = collect_raw(root_);
    EXPECT_EQ(facts.processor_name, "AMD EPYC 7B13");
    EXPECT_EQ(facts.serial_number, "3d1219c7c4c5404aaa1f6d2a48adfda4");
    EXPECT_EQ(facts.hardware_address, "02:FC:00:00:00:01");
}

TEST_F(MachineFacts, AMissingSourceGivesAnEmptyFactAndTheOthersStay) {
    struct Case {
        const char* name;
        fs::path removed;
        RawFacts expected;
    };
    // The last row expects no address rather than wlp2s0's: the interface is chosen before its
    // address is read, and a missing address is not skipped.
    const Case cases[] = {
        {.name = "no cpuinfo",
         .removed = "proc/cpuinfo",
         .expected = {"", "0123456789abcdef0123456789abcdef", "3C:22:FB:1A:2B:3C"}},
        {.name = "no machine-id",
         .removed = "etc/machine-id",
         .expected = {"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", "", "3C:22:FB:1A:2B:3C"}},
        {.name = "no interfaces at all",
         .removed = "sys/class/net",
         .expected = {"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz",
                      "0123456789abcdef0123456789abcdef", ""}},
        {.name = "first physical interface without an address",
         .removed = "sys/class/net/enp3s0/address",
         .expected = {"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz",
                      "0123456789abcdef0123456789abcdef", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        typical_tree();
        // Each row removes one source from a full tree, so each fact is shown to be read
        // independently of the others.
        fs::remove_all(root_ / c.removed);
        const RawFacts facts = collect_raw(root_);
        EXPECT_EQ(facts.processor_name, c.expected.processor_name);
        EXPECT_EQ(facts.serial_number, c.expected.serial_number);
        EXPECT_EQ(facts.hardware_address, c.expected.hardware_address);
        // create_directory_symlink throws when the link already exists, so the whole tree is wiped
        // before the next row's typical_tree builds it again.
        fs::remove_all(root_ / "proc");
        fs::remove_all(root_ / "etc");
        fs::remove_all(root_ / "sys");
    }
}

TEST_F(MachineFacts, OnlyVirtualInterfacesGiveNoAddress) {
    typical_tree();
    fs::remove_all(root_ / "sys/class/net/enp3s0");
    fs::remove_all(root_ / "sys/class/net/wlp2s0");
    // Only lo and br0 remain, and without a device link neither of them supplies an address.
    EXPECT_EQ(collect_raw(root_).hardware_address, "");
}

// A USB adapter (enx…) sorts before eth0 by name; the built-in one still wins.
TEST_F(MachineFacts, InterfacesOnAPciOrPlatformBusComeFirst) {
    struct Iface {
        std::string_view name, address, bus;
    };
    struct Case {
        std::string_view name;
        std::vector<Iface> interfaces;
        std::string_view address;
    };
    // pci and platform rank together, ahead of every other bus, and name order decides within a
    // rank: end0 beats wlp2s0, while enx… beats usb1 and the busless vbus0.
    const Case cases[] = {
        {.name = "USB adapter beside a PCI one",
         .interfaces = {{"enx00e04c680001", "00:e0:4c:68:00:01", "usb"},
                        {"eth0", "3c:22:fb:1a:2b:3c", "pci"}},
         .address = "3C:22:FB:1A:2B:3C"},
        {.name = "USB adapter beside a platform one",
         .interfaces = {{"enx00e04c680001", "00:e0:4c:68:00:01", "usb"},
                        {"end0", "dc:a6:32:00:00:01", "platform"}},
         .address = "DC:A6:32:00:00:01"},
        {.name = "built-in ones by name",
         .interfaces = {{"wlp2s0", "a4:5e:60:00:00:02", "pci"},
                        {"end0", "dc:a6:32:00:00:01", "platform"},
                        {"enx00e04c680001", "00:e0:4c:68:00:01", "usb"}},
         .address = "DC:A6:32:00:00:01"},
        {.name = "only other buses: the first by name",
         .interfaces = {{"usb1", "00:00:00:00:00:02", "usb"},
                        {"enx00e04c680001", "00:e0:4c:68:00:01", "usb"},
                        {"vbus0", "00:00:00:00:00:03", ""}},
         .address = "00:E0:4C:68:00:01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // sys is wiped on each row for the same symlink reason, and lo is added back as a virtual
        // neighbour that must never be chosen.
        fs::remove_all(root_ / "sys");
        for (const auto& i : c.interfaces) interface(i.name, i.address, true, i.bus);
        interface("lo", "00:00:00:00:00:00\n", false);
        EXPECT_EQ(collect_raw(root_).hardware_address, c.address);
    }
}

TEST_F(MachineFacts, ProcessorNameIsEmptyWhenNoLineNamesIt) {
    // Neither the bare model line nor a model name line that lacks a colon counts as naming the
    // processor.
    write("proc/cpuinfo", "processor\t: 0\nmodel\t\t: 158\nmodel name without colon\n");
    EXPECT_EQ(collect_raw(root_).processor_name, "");
}

}  // namespace
}  // namespace tavori_core::machine_info
