#include "platform/gtk/gtk.engine_choice.h"

#include <gtest/gtest.h>

using namespace ostrel::platform::gtk;

TEST(EngineTuning, AccelerationFollowsWhereRenderingHappens) {
  struct Case {
    const char* name;
    EngineFacts facts;
    Acceleration want;
  } cases[] = {
      {"Xorg on a GPU", {DisplayKind::x11, true, true, false, false}, Acceleration::on},
      {"Wayland on a GPU", {DisplayKind::wayland, false, true, false, false}, Acceleration::on},
      {"Xvfb beside a GPU", {DisplayKind::x11, false, true, false, false}, Acceleration::off},
      {"Xvfb without a GPU", {DisplayKind::x11, false, false, false, false}, Acceleration::off},
      {"Wayland without a GPU", {DisplayKind::wayland, false, false, false, false}, Acceleration::off},
      {"software GL asked for on a GPU", {DisplayKind::x11, true, true, true, false}, Acceleration::off},
      {"software GL on Wayland", {DisplayKind::wayland, false, true, true, false}, Acceleration::off},
      {"user's compositing switch", {DisplayKind::x11, false, false, true, true}, Acceleration::user},
      {"unknown display on a GPU", {DisplayKind::unknown, false, true, false, false}, Acceleration::on},
  };
  for (const auto& c : cases) {
    auto t = decide_engine_tuning(c.facts);
    EXPECT_EQ(t.acceleration, c.want) << c.name;
    EXPECT_FALSE(t.rendering_reason.empty()) << c.name;
  }
}

TEST(EngineTuning, DmabufRendererOffWhereDrawingIsSoftwareOrTheDriverFailsIt) {
  struct Machine {
    DisplayKind display;
    bool direct_rendering, render_node, software_gl, compositing_by_user, dmabuf_by_user, failing_driver;
  };
  struct Case {
    const char* name;
    Machine m;
    DmabufRenderer want;
    const char* said;
  } cases[] = {
      {"Xvfb without a GPU",
       {DisplayKind::x11, false, false, false, false, false, false},
       DmabufRenderer::off,
       "DMA-BUF renderer off (no GPU)"},
      {"Wayland without a GPU",
       {DisplayKind::wayland, false, false, false, false, false, false},
       DmabufRenderer::off,
       "DMA-BUF renderer off (no GPU)"},
      {"Xvfb beside a GPU",
       {DisplayKind::x11, false, true, false, false, false, false},
       DmabufRenderer::off,
       "DMA-BUF renderer off (X server without direct rendering)"},
      {"software GL asked for on a GPU",
       {DisplayKind::x11, true, true, true, false, false, false},
       DmabufRenderer::off,
       "DMA-BUF renderer off (software GL requested)"},
      {"the user's compositing switch without a GPU",
       {DisplayKind::x11, false, false, false, true, false, false},
       DmabufRenderer::off,
       "DMA-BUF renderer off (no GPU)"},
      {"Xorg on a GPU",
       {DisplayKind::x11, true, true, false, false, false, false},
       DmabufRenderer::engine,
       "DMA-BUF renderer left to the engine (GPU)"},
      {"Wayland on a GPU",
       {DisplayKind::wayland, false, true, false, false, false, false},
       DmabufRenderer::engine,
       "DMA-BUF renderer left to the engine (GPU)"},
      {"unknown display on a GPU",
       {DisplayKind::unknown, false, true, false, false, false, false},
       DmabufRenderer::engine,
       "DMA-BUF renderer left to the engine (GPU)"},
      {"the failing driver on a GPU",
       {DisplayKind::x11, true, true, false, false, false, true},
       DmabufRenderer::off,
       "DMA-BUF renderer off (NVIDIA driver)"},
      {"the user's switch without a GPU",
       {DisplayKind::x11, false, false, false, false, true, false},
       DmabufRenderer::user,
       "DMA-BUF renderer as set (the user's setting)"},
      {"the user's switch with the failing driver",
       {DisplayKind::x11, true, true, false, false, true, true},
       DmabufRenderer::user,
       "DMA-BUF renderer as set (the user's setting)"},
  };
  for (const auto& c : cases) {
    EngineFacts facts{c.m.display, c.m.direct_rendering, c.m.render_node, c.m.software_gl, c.m.compositing_by_user};
    facts.dmabuf_set_by_user = c.m.dmabuf_by_user;
    facts.dmabuf_failing_driver = c.m.failing_driver;
    auto t = decide_engine_tuning(facts);
    EXPECT_EQ(t.dmabuf_renderer, c.want) << c.name;
    EXPECT_NE(engine_tuning_line(t).find(c.said), std::string::npos) << c.name << ": " << engine_tuning_line(t);
  }
}

TEST(EngineTuning, TheDiskCacheLivesInMemoryOrNowhere) {
  struct Case {
    bool runtime_in_memory;
    CacheModel model;
    DiskCache disk;
    const char* said;
  } cases[] = {
      {true, CacheModel::web_browser, DiskCache::runtime_folder, "web browser (disk cache in the runtime folder)"},
      {false, CacheModel::document_viewer, DiskCache::none,
       "document viewer (no disk cache: no runtime folder in memory)"},
  };
  for (const auto& c : cases) {
    EngineFacts facts{DisplayKind::x11, true, true, false, false};
    facts.runtime_folder_in_memory = c.runtime_in_memory;
    auto t = decide_engine_tuning(facts);
    EXPECT_EQ(t.cache_model, c.model) << c.said;
    EXPECT_EQ(t.disk_cache, c.disk) << c.said;
    EXPECT_NE(engine_tuning_line(t).find(std::string("cache model ") + c.said), std::string::npos)
        << engine_tuning_line(t);
  }
}

TEST(EngineTuning, SoftwareGlVariables) {
  struct Case {
    const char* always_software;
    const char* gallium;
    bool want;
  } cases[] = {
      {nullptr, nullptr, false}, {"1", nullptr, true},    {"true", nullptr, true},      {"0", nullptr, false},
      {"false", nullptr, false}, {"", nullptr, false},    {nullptr, "llvmpipe", true},  {nullptr, "softpipe", true},
      {nullptr, "iris", false},  {"0", "llvmpipe", true}, {nullptr, "radeonsi", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(software_gl_requested(c.always_software, c.gallium), c.want)
        << (c.always_software ? c.always_software : "(unset)") << " / " << (c.gallium ? c.gallium : "(unset)");
}

TEST(EngineTuning, OneLineNamesEveryChoice) {
  auto off = engine_tuning_line(decide_engine_tuning({DisplayKind::x11, false, false, false, false}));
  EXPECT_EQ(off.rfind("[ostrel] engine: hardware acceleration off (", 0), 0u) << off;
  EXPECT_NE(off.find("cache model "), std::string::npos) << off;
  EXPECT_NE(off.find("back-forward cache "), std::string::npos) << off;
  EXPECT_EQ(off.find('\n'), std::string::npos);
  auto user = engine_tuning_line(decide_engine_tuning({DisplayKind::x11, false, false, false, true}));
  EXPECT_NE(user.find("hardware acceleration as set (the user's setting)"), std::string::npos) << user;
}
