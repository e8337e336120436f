// A virtual recorder for the writing tests: a blank disc file in a scratch folder, the
// generic MMC recorder on target 0 (and a reader on target 1) of a virtual bus installed as
// the process's device namespace, the recording operation window, and helpers that read
// back what the disc holds.
#pragma once

#include <chrono>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "emu/disc/virtual_disc.h"
#include "emu/mmc/mmc_media.h"
#include "emu/virtual_bus.h"
#include "frame/message_dialog.h"
#include "frame/recording_op_window.h"
#include "platform/clock.h"
#include "platform/device_namespace.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::testing {

namespace fs = std::filesystem;

class WriteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_shared<engine::CRecordingOpWindow>();
        window_->SetAutoClose(true);
        engine::SetVerifyHandler(window_->QuestionHandler());
    }
    void TearDown() override {
        engine::SetVerifyHandler(nullptr);
        platform::SetSystemDeviceNamespace(nullptr);
        bus_.reset();
    }

    fs::path NewBlankDisc(const std::string& name, emu::DiscKind kind = emu::DiscKind::kCdr74) {
        emu::DiscStatus status;
        auto disc = emu::VirtualDisc::CreateBlank(dir_ / name, kind, status);
        EXPECT_TRUE(disc != nullptr);
        return dir_ / name;
    }

    // The bus with the recorder holding `disc`, faults given as rule texts.
    void InstallBus(const fs::path& disc, const std::vector<std::string>& faults = {},
                    std::chrono::milliseconds answer_bound = std::chrono::milliseconds(3000)) {
        emu::VirtualBusConfig config = emu::DefaultVirtualBusConfig();
        config.answer_bound = answer_bound;
        config.targets[0].disc = disc.string();
        for (const auto& text : faults) {
            std::string why;
            auto rule = emu::FaultRule::Parse(text, &why);
            ASSERT_TRUE(rule) << why;
            config.targets[0].faults.push_back(*rule);
        }
        bus_ = std::make_shared<emu::VirtualBus>(config, [](const emu::VirtualTargetConfig& t) {
            return emu::CreateVirtualDrive(t.profile, t.disc);
        });
        auto ns = std::make_shared<platform::DeviceNamespace>();
        ns->AddBackend(std::make_shared<emu::VirtualBusBackend>(bus_));
        platform::SetSystemDeviceNamespace(ns);
    }

    emu::CMmcMedia& RecorderMedia() {
        auto drive = std::dynamic_pointer_cast<emu::CMmcVirtualDrive>(bus_->Drive(0, 0, 0));
        EXPECT_TRUE(drive != nullptr);
        return drive->Media();
    }

    // A real tray keeps the disc when it opens, so eject and load (the reload after a
    // simulation) give the same disc back; the virtual tray drops it, and this puts it back.
    void KeepDiscOnTray(const fs::path& disc) {
        emu::CMmcMedia* media = &RecorderMedia();
        media->SetEjectListener([media, disc] { media->InsertDisc(disc, false); });
    }

    static std::unique_ptr<emu::VirtualDisc> OpenDisc(const fs::path& path) {
        emu::DiscStatus status;
        return emu::VirtualDisc::Open(path, emu::VirtualDisc::OpenMode::kReadOnly, status);
    }

    // The 2352 main bytes of the sectors [lba, lba + count).
    static std::vector<uint8_t> MainBytes(const emu::VirtualDisc& disc, int32_t lba, int32_t count) {
        std::vector<uint8_t> out;
        std::vector<uint8_t> main(2352), sub(96);
        for (int32_t i = 0; i < count; ++i) {
            disc.ReadSector(lba + i, main.data(), sub.data());
            out.insert(out.end(), main.begin(), main.end());
        }
        return out;
    }

    bool Has(const std::string& line) const {
        for (const auto& l : window_->Transcript())
            if (l == line) return true;
        return false;
    }
    int Count(const std::string& line) const {
        int n = 0;
        for (const auto& l : window_->Transcript())
            if (l == line) ++n;
        return n;
    }
    std::string TranscriptText() const {
        std::string all;
        for (const auto& l : window_->Transcript()) all += l + "\n";
        return all;
    }

    const test_files::ScratchDir scratch_;
    const fs::path dir_ = scratch_.Path();
    std::shared_ptr<emu::VirtualBus> bus_;
    std::shared_ptr<engine::CRecordingOpWindow> window_;
    platform::ManualClock clock_;
};

}  // namespace vantrel::testing
