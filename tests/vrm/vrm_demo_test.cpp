// The demo's all_dead script, as scryc compiled it for plom, run the way the
// turn loop runs it when the party has died: through the VRM call hook.
#include <fstream>
#include <iterator>

#include "game/game.h"
#include "kernel/rescomp.h"
#include "pe/pe_vm/pe_vm.h"
#include "tests/vrm/vrm_fixture.h"

namespace {

TEST_F(VrmWorld, TheDemosAllDeadRunsWhenThePartyHasDied) {
  std::ifstream in(DEMO_DIR "/all_dead.vrm", std::ios::binary);
  ASSERT_TRUE(in);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char *image = static_cast<unsigned char *>(malloc(bytes.size()));
  memcpy(image, bytes.data(), bytes.size());
  names.push_back("ALL_DEAD");
  VRMFUNC v{};
  v.name = names.back().data();
  v.image = image;
  vrms.push_back(v);
  vrm_table = vrms.data();
  vrm_count = 1;
  sys_all_dead = 0;
  hook_call_vrm = run_vrm;
  game_call_vrm(sys_all_dead);
  game_call_vrm(sys_all_dead);
  hook_call_vrm = nullptr;
  sys_all_dead = -1;
  EXPECT_EQ(vrms[0].calls, 2);
  EXPECT_NE(console_text().find("The party has fallen. The story of plom ends here."), std::string::npos)
      << console_text();
  EXPECT_EQ(log().find("BUG: "), std::string::npos) << log();
}

}  // namespace
