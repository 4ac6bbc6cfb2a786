// A shooter: the ship fires a bullet every step on its alarm, a spawner makes an enemy every few
// steps on its own, the enemies keep their hit points in a ds_map and themselves in a ds_list,
// bullets that hit them are destroyed through a with-block on the other instance, a kill bursts
// into particles, and bullets and enemies that leave the room go. At eight kills the high score
// is written with the INI built-ins and as JSON text, and the game restarts; the restarted game
// reads both back and plays on.
#include "play/PlayedGame.h"

#include "support/ImageFixtures.h"

namespace {

using namespace demo;

// kW and kH are both the room's size and the window's, so with no view a room position is also the
// pixel position that At reads.
constexpr int kW = 320, kH = 240;
constexpr int kShipX = 152, kShipY = 220, kEnemyHp = 3, kSpawnEvery = 10, kTarget = 8;
// Two byte orders meet here. The sprite colours are painted into the page as RGB and compared
// through Opaque, while kSpace goes to the room in GML's BGR order and is compared through Gml.
constexpr uint32_t kSpace = 0x000010, kShipColour = 0x00FFFF, kBulletColour = 0xFFFFFF, kEnemyColour = 0xFF00FF;
// These values are object indices: they go to instance_create_depth, the with-block and the
// collision event's subtype. Their order must stay that of the list given to game.Objects in
// Build.
enum { kObjShip, kObjBullet, kObjEnemy, kObjSpawner };

// The events share their state through globals, which the tests read between frames with
// GlobalReal. The spawner's Create event sets them up, so it has to run before any other event
// uses them.
class Shooter : public PlayedGame {
protected:
    void Build()
    {
        game.Header({.debuggerDisabled = true, .displayName = "Shooter", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH, .roomOrder = {0}});
        game.Options({});
        PagePicture page(64);
        page.Fill(0, 0, 16, 16, kShipColour);
        page.Fill(16, 0, 4, 8, kBulletColour);
        page.Fill(32, 0, 16, 16, kEnemyColour);
        // A sprite's frame number is an index into this list, so the three entries stay in the
        // order ship, bullet, enemy.
        game.TexturePages({PageEntry(0, 0, 16, 16), PageEntry(16, 0, 4, 8), PageEntry(32, 0, 16, 16)});
        game.Textures({TextureSpec{.data = fixtures::EncodePNGRGBA(page.size, page.size, page.rgba)}});
        game.Sprites({SpriteSpec{.name = "spr_ship", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {0}},
                      SpriteSpec{.name = "spr_bullet", .width = 4, .height = 8, .bboxRight = 3, .bboxBottom = 7, .frames = {1}},
                      SpriteSpec{.name = "spr_enemy", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {2}}});

        const int32_t shipCreate = Code("qvl_Object_obj_ship_Create_0", Script({Do(Call("alarm_set", {Num(0), Num(1)}))}));
        // The bullet is 4 wide and the ship 16, so an offset of 6 centres it: it covers columns
        // 158 to 161 and starts at y 212, just above the ship. An alarm runs once, so the event
        // sets it again to fire on the next step.
        const int32_t shipFire = Code("qvl_Object_obj_ship_Alarm_0", Script({
            Do(Call("instance_create_depth", {Self("x") + Num(6), Self("y") - Num(8), Num(0), Num(kObjBullet)})),
            SetGlobal("fired", Global("fired") + Num(1)),
            Do(Call("alarm_set", {Num(0), Num(1)})),
        }));
        const int32_t bulletCreate = Code("qvl_Object_obj_bullet_Create_0", Script({SetSelf("vspeed", Num(-8))}));
        // The Destroy event runs for a hit as well as for leaving the room, so fired minus
        // bullets_gone is the number still flying.
        const int32_t bulletGone = Code("qvl_Object_obj_bullet_Destroy_0", Script({SetGlobal("bullets_gone", Global("bullets_gone") + Num(1))}));
        const int32_t leaveRoom = Code("qvl_Object_obj_leave_Other_0", Script({Do(Call("instance_destroy"))}));
        // Each enemy enters itself in the list and the map under its id. Both must exist by now,
        // and enemyGone takes the two entries out again.
        const int32_t enemyCreate = Code("qvl_Object_obj_enemy_Create_0", Script({
            SetSelf("vspeed", Num(1)),
            Do(Call("ds_list_add", {Global("enemies"), Self("id")})),
            Do(Call("ds_map_add", {Global("hp"), Self("id"), Num(kEnemyHp)})),
        }));
        // The target -2 is GML's other, here the bullet. It goes at once, so that it takes one hit
        // point and cannot hit again: 3, 2, 1, then 0 is a kill. The score is a built-in global in
        // GML, so adding to it here is seen by the spawner. The enemy is destroyed last, because
        // its Destroy event deletes the hit points read above.
        const int32_t enemyHit = Code("qvl_Object_obj_enemy_Collision_obj_bullet", Script({
            With(Num(-2), Do(Call("instance_destroy"))),
            Do(Call("ds_map_replace", {Global("hp"), Self("id"), Call("ds_map_find_value", {Global("hp"), Self("id")}) - Num(1)})),
            If(Call("ds_map_find_value", {Global("hp"), Self("id")}) <= Num(0),
               Block({SetSelf("score", Self("score") + Num(1)),
                      Do(Call("part_particles_create", {Global("ps"), Self("x") + Num(8), Self("y") + Num(8), Global("pt"), Num(12)})),
                      Do(Call("instance_destroy"))})),
        }));
        // This runs for enemies shot down and for those that leave the room alike, which keeps the
        // list and the map in step with the living instances. The list is deleted from by
        // position, so the id is looked up first.
        const int32_t enemyGone = Code("qvl_Object_obj_enemy_Destroy_0", Script({
            Do(Call("ds_list_delete", {Global("enemies"), Call("ds_list_find_index", {Global("enemies"), Self("id")})})),
            Do(Call("ds_map_delete", {Global("hp"), Self("id")})),
        }));
        // Create runs again after game_restart, while globals outlive it. So starts is zeroed only
        // when it does not exist yet, and the other counters are reset each time. A json_best of
        // -1 means that no JSON file was found, and best falls back to 0 without an INI entry.
        const int32_t spawnerCreate = Code("qvl_Object_obj_spawner_Create_0", Script({
            SetSelf("score", Num(0)),
            SetGlobal("fired", Num(0)),
            SetGlobal("bullets_gone", Num(0)),
            SetGlobal("spawned", Num(0)),
            If(Call("variable_global_exists", {Str("starts")}) == Num(0), SetGlobal("starts", Num(0))),
            SetGlobal("starts", Global("starts") + Num(1)),
            SetGlobal("enemies", Call("ds_list_create")),
            SetGlobal("hp", Call("ds_map_create")),
            SetGlobal("ps", Call("part_system_create")),
            SetGlobal("pt", Call("part_type_create")),
            Do(Call("part_type_shape", {Global("pt"), Num(0)})),
            Do(Call("part_type_colour1", {Global("pt"), Num(0x00FFFF)})),
            Do(Call("part_type_life", {Global("pt"), Num(20), Num(30)})),
            Do(Call("part_type_speed", {Global("pt"), Num(1), Num(2), Num(0), Num(0)})),
            Do(Call("part_type_direction", {Global("pt"), Num(0), Num(359), Num(0), Num(0)})),
            // The best score so far, from the INI file and from the JSON one.
            Do(Call("ini_open", {Str("scores.ini")})),
            SetGlobal("best", Call("ini_read_real", {Str("scores"), Str("best"), Num(0)})),
            Do(Call("ini_close")),
            SetGlobal("json_best", Num(-1)),
            If(Truth(Call("file_exists", {Str("best.json")})),
               Block({SetGlobal("file", Call("file_text_open_read", {Str("best.json")})),
                      SetGlobal("json_best", Member(Call("json_parse", {Call("file_text_read_string", {Global("file")})}), "top")),
                      Do(Call("file_text_close", {Global("file")}))})),
            Do(Call("alarm_set", {Num(0), Num(1)})),
        }));
        // The x position cycles through 144, 152 and 160 as spawned modulo 3 gives 0, 1 and 2. An
        // enemy is 16 wide, so each of the three places overlaps the bullets' columns 158 to 161
        // and no enemy can slip past unhit.
        const int32_t spawn = Code("qvl_Object_obj_spawner_Alarm_0", Script({
            Do(Call("instance_create_depth", {Num(kShipX - 8) + Call("abs", {Global("spawned") % Num(3)}) * Num(8), Num(4), Num(0),
                                              Num(kObjEnemy)})),
            SetGlobal("spawned", Global("spawned") + Num(1)),
            Do(Call("alarm_set", {Num(0), Num(kSpawnEvery)})),
        }));
        // End Step comes after movement and collisions, so the counts already include this step's
        // kills. The test on best lets the save and restart happen once: the restarted game reads
        // 8 back, and 8 is not below kTarget. Both files are closed before game_restart, since the
        // next Create event opens them.
        const int32_t spawnerStep = Code("qvl_Object_obj_spawner_Step_2", Script({
            // The enemies counted three ways: the with-block, the instance count and the list.
            SetGlobal("counted", Num(0)),
            With(Num(kObjEnemy), SetGlobal("counted", Global("counted") + Num(1))),
            SetGlobal("alive", Call("instance_number", {Num(kObjEnemy)})),
            SetGlobal("listed", Call("ds_list_size", {Global("enemies")})),
            SetGlobal("mapped", Call("ds_map_size", {Global("hp")})),
            If(Self("score") >= Num(kTarget),
               If(Global("best") < Num(kTarget),
                  Block({SetGlobal("best", Self("score")),
                         Do(Call("ini_open", {Str("scores.ini")})),
                         Do(Call("ini_write_real", {Str("scores"), Str("best"), Global("best")})),
                         Do(Call("ini_close")),
                         SetGlobal("file", Call("file_text_open_write", {Str("best.json")})),
                         Do(Call("file_text_write_string",
                                 {Global("file"), Call("json_stringify", {Call("@@NewObject@@", {Str("top"), Global("best")})})})),
                         Do(Call("file_text_close", {Global("file")})),
                         Do(Call("game_restart"))}))),
        }));
        // Each event is its type, its subtype and its code entry. Types 0 to 4 are Create,
        // Destroy, Alarm, Step and Collision, and 7 is Other, whose subtype 0 is leaving the room.
        // A collision's subtype is the index of the object met.
        game.Objects({
            ObjectSpec{.name = "obj_ship", .sprite = 0, .events = {{0, 0, shipCreate}, {2, 0, shipFire}}},
            ObjectSpec{.name = "obj_bullet", .sprite = 1, .events = {{0, 0, bulletCreate}, {1, 0, bulletGone}, {7, 0, leaveRoom}}},
            ObjectSpec{.name = "obj_enemy", .sprite = 2,
                       .events = {{0, 0, enemyCreate}, {1, 0, enemyGone}, {4, kObjBullet, enemyHit}, {7, 0, leaveRoom}}},
            ObjectSpec{.name = "obj_spawner", .visible = false, .events = {{0, 0, spawnerCreate}, {2, 0, spawn}, {3, 2, spawnerStep}}},
        });
        RoomSpec room{.name = "rm_space", .width = kW, .height = kH, .speed = 60, .colour = kSpace};
        // The spawner first, so that its lists exist when the others are made.
        room.instances = {{.object = kObjSpawner, .id = 100001}, {.x = kShipX, .y = kShipY, .object = kObjShip, .id = 100002}};
        room.layers = {RoomLayerSpec{.name = "Instances", .id = 1, .kind = 2, .depth = 0, .instances = {100001, 100002}}};
        game.Rooms({room});
        Start("Shooter");
    }
    double Count(int object) { return RealOf(Builtin("instance_number", {Real(object)})); }
};

TEST_F(Shooter, BulletsAndEnemiesComeAndGoEveryStepAndTheirRecordsAgree)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    double kills = 0;
    for (int round = 0; round < 6; ++round) {
        Frames(10);
        SCOPED_TRACE("after frame " + std::to_string(10 * (round + 1)));
        // Every enemy counted alike by the with-block, the instance count, the list and the map.
        EXPECT_EQ(GlobalReal("counted"), Count(kObjEnemy));
        EXPECT_EQ(GlobalReal("listed"), Count(kObjEnemy));
        EXPECT_EQ(GlobalReal("mapped"), Count(kObjEnemy));
        // One bullet a step, each either flying or gone (hit or out of the room).
        EXPECT_EQ(GlobalReal("fired") - GlobalReal("bullets_gone"), Count(kObjBullet));
        // One shot of slack is left for the alarm's first step: after 60 frames at least 59 must
        // have been fired.
        EXPECT_GE(GlobalReal("fired"), 10 * (round + 1) - 1);
        EXPECT_GE(GlobalReal("score"), kills);
        kills = GlobalReal("score");
    }
    EXPECT_GT(kills, 0) << "enemies were shot down";
    // An enemy comes every 10 steps, so 60 frames bring too few for eight kills. Reaching eight
    // would restart the game and reset the counters compared above.
    EXPECT_LT(kills, kTarget);
    EXPECT_GE(GlobalReal("spawned"), kills);
    EXPECT_GT(GlobalReal("bullets_gone"), kEnemyHp * kills) << "bullets were used up";
    // A bullet starts at y 212 and climbs 8 a step, so after 28 steps it is at -12 and wholly
    // above the room. About 28 are therefore in flight at once.
    EXPECT_LT(Count(kObjBullet), 40) << "bullets that left the room were destroyed";
    EXPECT_EQ(GlobalReal("starts"), 1);

    // What is drawn: the ship, a bullet above it and the enemies where they are.
    ReadFrame();
    EXPECT_TRUE(PixelNear(At(kShipX + 2, kShipY + 12), Opaque(kShipColour)));
    // Column 154 lies left of the bullets, and after 60 frames no enemy has come down as far as
    // row 180, so the bare background shows.
    EXPECT_TRUE(PixelNear(At(kShipX + 2, kShipY - 40), Gml(kSpace)));
    bool bulletSeen = false;
    // Column 159 is inside the bullets' path. All the rows above the ship are searched, so the
    // check does not depend on where a bullet is in this frame.
    for (int y = 0; y < kShipY; ++y) bulletSeen = bulletSeen || PixelNear(At(kShipX + 7, y), Opaque(kBulletColour));
    EXPECT_TRUE(bulletSeen);
    EXPECT_TRUE(NoErrors());
}

TEST_F(Shooter, AKillBurstsIntoParticles)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    int frames = 0;
    while (GlobalReal("score") == 0 && frames++ < 200) Frames(1);
    // The loop goes one frame at a time and stops at the first kill, so the burst is still fresh:
    // its particles live 20 to 30 steps.
    ASSERT_EQ(GlobalReal("score"), 1);
    EXPECT_GT(RealOf(Builtin("part_particles_count", {Real(GlobalReal("ps"))})), 0);
    Frames(1);
    // The burst's cyan dots lie round where the enemy went.
    ReadFrame();
    int cyan = 0;
    // The search ends at row 199, well clear of the ship, whose top row is 220.
    for (int y = 0; y < kShipY - 20; ++y)
        for (int x = 0; x < kW; ++x) cyan += PixelNear(At(x, y), Gml(0x00FFFF), 40) ? 1 : 0;
    EXPECT_GT(cyan, 0);
    EXPECT_TRUE(NoErrors());
}

TEST_F(Shooter, TheHighScoreIsSavedAndReadBackAfterTheRestart)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    int frames = 0;
    while (GlobalReal("starts") < 2 && frames++ < 400) Frames(1);
    // The loop's limit of 400 frames only keeps a game that never restarts from hanging the test.
    // The eighth enemy appears after some 70 steps.
    ASSERT_EQ(GlobalReal("starts"), 2) << "the game restarted at " << kTarget << " kills";
    Frames(2);
    // Create overwrites both globals from the files, so these values come from disk and are not
    // left over from the first run.
    EXPECT_EQ(GlobalReal("best"), kTarget) << "from the INI file";
    EXPECT_EQ(GlobalReal("json_best"), kTarget) << "from the JSON file";
    EXPECT_EQ(GlobalReal("score"), 0);
    EXPECT_LT(GlobalReal("fired"), 10) << "the restarted game began afresh";
    // The files in the save area, and the game playing on without restarting again.
    const std::string ini = TempDir::Read(saveArea + "scores.ini");
    EXPECT_NE(ini.find("[scores]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("best"), std::string::npos) << ini;
    const std::string json = TempDir::Read(saveArea + "best.json");
    EXPECT_NE(json.find("\"top\""), std::string::npos) << json;
    Frames(60);
    EXPECT_EQ(GlobalReal("starts"), 2);
    EXPECT_EQ(GlobalReal("listed"), Count(kObjEnemy));
    EXPECT_TRUE(NoErrors());
}

}  // namespace
