// The skeleton built-ins of the graphics group: animation tracks and mixing, skins,
// attachments and slots, bones, bounds and collision drawing, the lists of a skeletal sprite,
// and drawing skeletons outside an instance's own draw. Most act on self's skeleton and do
// nothing, keeping their default result, when self has none.
#include <cmath>
#include <string>
#include <vector>

#include "data/DsServices.h"
#include "gfx/BuiltinSupport.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsBuiltins.h"
#include "platform/Console.h"
#include "sprite/Sprite.h"
#include "sprite/skeleton/SkeletonSprite.h"
#include "value/BuiltinResult.h"
#include "value/Instance.h"
#include "vm/RuntimeError.h"

namespace {

using Handler = void (*)(RValue*, CInstance*, CInstance*, int32_t, RValue*);

// Gives the handlers below the skeleton they act on, or null both for a missing self and for an
// instance without one. A non-null result therefore also proves that self is not null, which is
// why handlers use self freely after testing only the skeleton. Most of them write their default
// result first and replace it once the work is done, so an early return still leaves a defined
// value.
CSkeletonInstance* SkeletonOf(CInstance* self) { return self != nullptr ? self->GetSkeletonInstance() : nullptr; }

// A text argument that names something; an empty text names nothing.
const char* NameArg(RValue* args, int32_t argc, int32_t i)
{
    // The first character is read without a null test, so this relies on Arg_GetString giving a
    // text. The pointer is passed on as it came, not copied.
    const char* t = Arg_GetString(args, argc, i);
    return t[0] != '\0' ? t : nullptr;
}

// The list argument: null after "Data structure with index does not exist.".
CDS_List* ListArg(RValue* args, int32_t argc, int32_t i) { return DsList_Get(Arg_GetInt32(args, argc, i)); }

// The skeletal sprite of the first argument; null after the not-a-skeleton error.
CSprite* SkeletalSpriteArg(RValue* args, int32_t argc, const char* error)
{
    // The kind is tested before the skeleton pointer, and both must hold before a caller may
    // follow sprite->skeleton.
    CSprite* sprite = Sprite_Data(Arg_GetInt32(args, argc, 0));
    if (sprite == nullptr || sprite->kind != kSpriteKindSkeleton || sprite->skeleton == nullptr) {
        // VM_Error may come back, so null still has to be returned and the caller has to stop on
        // it.
        VM_Error("%s", error);
        return nullptr;
    }
    return sprite;
}

// ---- animation tracks ----

void F_AnimationSet(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    CSkeletonInstance* s = SkeletonOf(self);
    // The result tells only whether self has a skeleton; it stays 1 whatever SelectAnimation
    // returns.
    Result_Real(result, s != nullptr ? 1 : 0);
    if (s == nullptr) return;
    // When SelectAnimation returns false, the instance's image index and the frame of track 0 are
    // set back together, so that the two agree.
    if (!s->SelectAnimation(Arg_GetString(args, argc, 0))) {
        self->SetImageIndex(0.0f);
        s->SetAnimationFrame(0, 0.0f);
    }
}

void F_AnimationSetExt(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    CSkeletonInstance* s = SkeletonOf(self);
    if (s == nullptr) return;
    const int32_t track = Arg_GetInt32(args, argc, 1);
    // The image index is reset only for track 0. A false return on a higher track leaves the index
    // alone, and so the playback of the base track that goes with it.
    if (!s->SetAnimationOnTrack(Arg_GetString(args, argc, 0), track) && track == 0) {
        self->SetImageIndex(0.0f);
        s->SetAnimationFrame(0, 0.0f);
    }
    // Reports 1 even when SetAnimationOnTrack returned false; -1 is left for an instance without a
    // skeleton.
    Result_Real(result, 1);
}

// Serves both the plain and the _ext built-in: without an argument it reads track 0, otherwise the
// track given.
void F_AnimationGet(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    CSkeletonInstance* s = SkeletonOf(self);
    Result_Text(result, s != nullptr ? s->GetAnimationName(argc >= 1 ? Arg_GetInt32(args, argc, 0) : 0) : "");
}

void F_AnimationMix(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    CSkeletonInstance* s = SkeletonOf(self);
    if (s == nullptr) return;
    // The two animation names are passed in argument order, followed by the mix value; whatever
    // SetMix does with unknown names, the script gets 1.
    s->SetMix(Arg_GetString(args, argc, 0), Arg_GetString(args, argc, 1), Arg_GetFloat(args, argc, 2));
    Result_Real(result, 1);
}

void F_AnimationClear(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    // The result is 0 whether or not there was a track to clear, so a script cannot tell the cases
    // apart.
    Result_Real(result, 0);
    if (CSkeletonInstance* s = SkeletonOf(self); s != nullptr) s->ClearTrack(Arg_GetInt32(args, argc, 0));
}

void F_AnimationGetDuration(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    CSkeletonInstance* s = SkeletonOf(self);
    Result_Real(result, s != nullptr ? s->GetAnimationDuration(Arg_GetString(args, argc, 0)) : 0.0);
}

void F_AnimationGetFrames(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    CSkeletonInstance* s = SkeletonOf(self);
    Result_Real(result, s != nullptr ? s->GetAnimationFrames(Arg_GetString(args, argc, 0)) : 0);
}

void F_AnimationGetFrame(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    CSkeletonInstance* s = SkeletonOf(self);
    // Without a skeleton the answer is -1, which a script can tell from frame 0; the duration and
    // frame count above answer 0 instead.
    Result_Real(result, s != nullptr ? s->GetFrame(Arg_GetInt32(args, argc, 0)) : -1.0);
}

void F_AnimationSetFrame(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, 0);
    if (CSkeletonInstance* s = SkeletonOf(self); s != nullptr) s->SetAnimationFrame(Arg_GetInt32(args, argc, 0), Arg_GetFloat(args, argc, 1));
}

void F_AnimationGetEventFrames(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    CSkeletonInstance* s = SkeletonOf(self);
    std::vector<float> frames;
    // Without a skeleton, or when GetEventFrames returns false, the script still gets an array,
    // holding the single value -1. Scripts can therefore index element 0 in that case without
    // checking the type first.
    if (s == nullptr || !s->GetEventFrames(Arg_GetString(args, argc, 0), Arg_GetString(args, argc, 1), &frames)) {
        const double none = -1;
        Graphics_ReturnRealArray(result, 1, &none);
        return;
    }
    // Widened from float to double because the array helper takes doubles.
    std::vector<double> values(frames.begin(), frames.end());
    Graphics_ReturnRealArray(result, static_cast<int>(values.size()), values.data());
}

// ---- skins, attachments and slots ----

void F_SkinSet(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    CSkeletonInstance* s = SkeletonOf(self);
    if (s == nullptr) return;
    // An empty text reaches SetSkin as null, not as a skin whose name is empty.
    s->SetSkin(NameArg(args, argc, 0));
    Result_Real(result, 1);
}

void F_SkinGet(RValue* result, CInstance* self, CInstance*, int32_t, RValue*)
{
    CSkeletonInstance* s = SkeletonOf(self);
    Result_Text(result, s != nullptr ? s->GetSkinName() : "");
}

// The second argument is either a sprite, given as a number, or the name of an attachment. Both
// ways end in a name for SetAttachment, or in null when the sprite does not exist or the text is
// empty. The result is 1 in each of these cases, as long as self has a skeleton.
void F_AttachmentSet(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    CSkeletonInstance* s = SkeletonOf(self);
    if (s == nullptr) return;
    // Copied, because the slot name is used again after further arguments have been read.
    const std::string slot = Arg_GetString(args, argc, 0);
    const char* name = nullptr;
    // Declared outside the branch because name may point into it until SetAttachment has run.
    std::string spriteName;
    if (argc > 1 && Arg_IsRealAt(args, argc, 1)) {
        // A sprite: made into an attachment under its name the first time.
        CSprite* sprite = Sprite_Data(Arg_GetInt32(args, argc, 1));
        if (sprite != nullptr) {
            spriteName = sprite->name != nullptr ? sprite->name : "";
            // The lookup keeps repeated calls from building the attachment again. The new one uses
            // frame 0, the sprite's own origin, and the same white colour and alpha 1 as
            // skeleton_attachment_create.
            if (s->FindAttachment(slot.c_str(), spriteName.c_str()) == nullptr)
                s->CreateAttachment(spriteName.c_str(), sprite, 0, static_cast<float>(sprite->xOrigin),
                                    static_cast<float>(sprite->yOrigin), 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
            name = spriteName.c_str();
        }
    } else {
        name = NameArg(args, argc, 1);
    }
    s->SetAttachment(slot.c_str(), name, false);
    Result_Real(result, 1);
}

void F_AttachmentGet(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    CSkeletonInstance* s = SkeletonOf(self);
    Result_Text(result, s != nullptr ? s->GetAttachmentName(Arg_GetString(args, argc, 0)) : "");
}

// Shared body of the two attachment_create built-ins, which differ only in where colour and alpha
// come from. Arguments 0 to 2 are the name, the sprite and its frame, and 3 to 7 are passed on as
// floats. The result is 1 only once the attachment call has been made; every refusal leaves -1.
void CreateAttachment(RValue* result, CInstance* self, int32_t argc, RValue* args, uint32_t colour, float alpha)
{
    Result_Real(result, -1);
    CSkeletonInstance* s = SkeletonOf(self);
    if (s == nullptr) return;
    const std::string name = Arg_GetString(args, argc, 0);
    CSprite* sprite = Sprite_Data(Arg_GetInt32(args, argc, 1));
    const int32_t frame = Arg_GetInt32(args, argc, 2);
    // Only a negative frame is refused here; the upper end is not compared with the sprite's frame
    // count. A missing sprite or negative frame fails without a message, unlike the wrong kind
    // below.
    if (sprite == nullptr || frame < 0) return;
    if (sprite->kind != kSpriteKindBitmap) {
        OutputConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                              sprite->name != nullptr ? sprite->name : "");
        return;
    }
    // No lookup comes first, unlike in F_AttachmentSet, so a name already in use goes to
    // CreateAttachment again.
    s->CreateAttachment(name.c_str(), sprite, frame, Arg_GetFloat(args, argc, 3), Arg_GetFloat(args, argc, 4),
                        Arg_GetFloat(args, argc, 5), Arg_GetFloat(args, argc, 6), Arg_GetFloat(args, argc, 7), colour, alpha);
    Result_Real(result, 1);
}

void F_AttachmentCreate(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    // All bits set and alpha 1 stand in for the two arguments this form does not take.
    CreateAttachment(result, self, argc, args, 0xFFFFFFFFu, 1.0f);
}

void F_AttachmentCreateColour(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    // The colour arrives as a signed integer and is cast to unsigned, which keeps its 32 bits: -1
    // becomes 0xFFFFFFFF.
    CreateAttachment(result, self, argc, args, static_cast<uint32_t>(Arg_GetInt32(args, argc, 8)), Arg_GetFloat(args, argc, 9));
}

void F_SlotColourSet(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    CSkeletonInstance* s = SkeletonOf(self);
    if (s == nullptr) return;
    const std::string slot = Arg_GetString(args, argc, 0);
    // Colour and alpha are set by separate calls on the same slot, so the alpha comes from
    // argument 2 and not from the colour value.
    s->SetSlotColour(slot.c_str(), static_cast<uint32_t>(Arg_GetInt32(args, argc, 1)));
    s->SetSlotAlpha(slot.c_str(), Arg_GetFloat(args, argc, 2));
    Result_Real(result, 1);
}

void F_SlotColourGet(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    CSkeletonInstance* s = SkeletonOf(self);
    // A double holds every 32-bit integer exactly, so a colour loses nothing on its way to the
    // script.
    Result_Real(result, s != nullptr ? static_cast<double>(s->GetSlotColour(Arg_GetString(args, argc, 0))) : -1.0);
}

void F_SlotAlphaGet(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    CSkeletonInstance* s = SkeletonOf(self);
    Result_Real(result, s != nullptr ? s->GetSlotAlpha(Arg_GetString(args, argc, 0)) : -1.0);
}

// The result is 1 only when FindSkeletonSlots returns true. A missing skeleton, list or sprite
// gives 0, so a script cannot tell those from a search that found nothing.
void F_FindSlot(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, 0);
    if (SkeletonOf(self) == nullptr) return;
    CDS_List* list = ListArg(args, argc, 2);
    // The search goes through the sprite self shows now, with self passed along, rather than
    // through the skeleton instance tested above.
    CSprite* sprite = Sprite_Data(self->sprite_index);
    if (list == nullptr || sprite == nullptr) return;
    Result_Real(result, sprite->FindSkeletonSlots(self, Arg_GetFloat(args, argc, 0), Arg_GetFloat(args, argc, 1), list) ? 1 : 0);
}

// ---- bones, collision and bounds ----

template <bool (CSkeletonInstance::*Operation)(const char*, int32_t) const>
void BoneRead(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    // Three outcomes reach the script: -1 without a skeleton, 0 when the operation returns false
    // and 1 when it returns true.
    Result_Real(result, -1);
    CSkeletonInstance* s = SkeletonOf(self);
    // The member function is a template argument, so each instantiation is a plain function with
    // the Handler signature and can stand in the table directly.
    if (s != nullptr) Result_Real(result, (s->*Operation)(Arg_GetString(args, argc, 0), Arg_GetInt32(args, argc, 1)) ? 1 : 0);
}

// Separate from BoneRead because the setters are not const, and a pointer to a non-const member
// function does not fit the const parameter there. The results follow the same -1, 0, 1 scheme.
template <bool (CSkeletonInstance::*Operation)(const char*, int32_t)>
void BoneWrite(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    CSkeletonInstance* s = SkeletonOf(self);
    if (s != nullptr) Result_Real(result, (s->*Operation)(Arg_GetString(args, argc, 0), Arg_GetInt32(args, argc, 1)) ? 1 : 0);
}

void F_CollisionDrawSet(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    CSkeletonInstance* s = SkeletonOf(self);
    if (s == nullptr) return;
    // Only a flag on this skeleton instance changes here; nothing is drawn by the call, and other
    // instances keep their setting.
    s->m_drawBounds = Arg_GetBool(args, argc, 0);
    Result_Real(result, 1);
}

void F_GetMinMax(RValue* result, CInstance* self, CInstance*, int32_t, RValue*)
{
    CSkeletonInstance* s = SkeletonOf(self);
    float v[4] = {0, 0, 0, 0};
    // Cleared again on failure, since GetMinMax may have written some of the values before
    // returning false. The script gets four numbers either way.
    if (s == nullptr || !s->GetMinMax(&v[0], &v[1], &v[2], &v[3])) v[0] = v[1] = v[2] = v[3] = 0;
    const double values[4] = {v[0], v[1], v[2], v[3]};
    Graphics_ReturnRealArray(result, 4, values);
}

void F_GetNumBounds(RValue* result, CInstance* self, CInstance*, int32_t, RValue*)
{
    CSkeletonInstance* s = SkeletonOf(self);
    Result_Real(result, s != nullptr ? s->GetNumBounds() : 0);
}

// The array holds the count, then the name, then the point values from index 2 on. In each entry a
// null text marks a number and a non-null text marks a string, so even an empty name needs a real
// pointer.
void F_GetBounds(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    CSkeletonInstance* s = SkeletonOf(self);
    std::string name;
    int32_t count = 0;
    std::vector<float> points;
    if (s == nullptr || !s->GetBounds(Arg_GetInt32(args, argc, 0), &name, &count, &points)) {
        // On failure the array keeps its first two entries, 0 and an empty name, so a script may
        // read both before looking at the count.
        const GraphicsMixedValue none[2] = {{0, nullptr}, {0, ""}};
        Graphics_ReturnMixedArray(result, 2, none);
        return;
    }
    std::vector<GraphicsMixedValue> values;
    values.push_back({static_cast<double>(count), nullptr});
    // Only the pointer is stored, so name must stay unchanged and in scope until the array has
    // been returned.
    values.push_back({0, name.c_str()});
    for (float p : points) values.push_back({p, nullptr});
    Graphics_ReturnMixedArray(result, static_cast<int>(values.size()), values.data());
}

// ---- lists of a skeletal sprite ----

template <void (CSkeletonSprite::*List)(CDS_List*) const>
void SpriteList(RValue* result, int32_t argc, RValue* args, const char* error)
{
    // Stays at -1 unless both the sprite and the list are found. The sprite is looked up first, so
    // with two bad arguments only the sprite error is raised.
    Result_Real(result, -1);
    CSprite* sprite = SkeletalSpriteArg(args, argc, error);
    if (sprite == nullptr) return;
    CDS_List* list = ListArg(args, argc, 1);
    if (list == nullptr) return;
    (sprite->skeleton->*List)(list);
    Result_Real(result, 1);
}

// This wrapper and the four after it exist because SpriteList needs an error text, for which the
// Handler signature has no room. Each one binds a list function and the message naming its
// built-in.
void F_AnimationList(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SpriteList<&CSkeletonSprite::ListAnimations>(result, argc, args, "skeleton_animation_list: Sprite is not a Skeleton");
}
void F_SkinList(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SpriteList<&CSkeletonSprite::ListSkins>(result, argc, args, "skeleton_skin_list: Sprite is not a Skeleton");
}
void F_BoneList(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SpriteList<&CSkeletonSprite::ListBones>(result, argc, args, "skeleton_bone_list: Sprite is not a Skeleton");
}
void F_SlotList(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SpriteList<&CSkeletonSprite::ListSlots>(result, argc, args, "skeleton_slot_list: Sprite is not a Skeleton");
}
void F_SlotData(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SpriteList<&CSkeletonSprite::ListSlotData>(result, argc, args, "skeleton_slot_map: Sprite is not a Skeleton");
}

// Reads the slots of self's own skeleton instead of those of a sprite, so the list is argument 0
// here, not argument 1.
void F_SlotDataInstance(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    CSkeletonInstance* s = SkeletonOf(self);
    if (s == nullptr) return;
    CDS_List* list = ListArg(args, argc, 0);
    if (list == nullptr) return;
    s->ListSlotDataInstance(list);
    Result_Real(result, 1);
}

// ---- drawing ----

CSkeletonSprite* SkeletonSpriteArg(RValue* args, int32_t argc)
{
    CSprite* sprite = Sprite_Data(Arg_GetInt32(args, argc, 0));
    // Unlike SkeletalSpriteArg this raises no error: a wrong sprite gives null and the draw call
    // is skipped quietly.
    return sprite != nullptr && sprite->kind == kSpriteKindSkeleton ? sprite->skeleton : nullptr;
}

void F_DrawSkeleton(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    // Nothing replaces this value later, so the draw built-ins return -1 after a successful draw
    // as well.
    Result_Real(result, -1);
    CSkeletonSprite* skeleton = SkeletonSpriteArg(args, argc);
    if (skeleton == nullptr) return;
    // self is passed along only when it shows the very sprite being drawn; otherwise DrawSkeleton
    // gets null and works without an instance.
    CInstance* instance = self != nullptr && self->sprite_index == Arg_GetInt32(args, argc, 0) ? self : nullptr;
    // Both names are copied before the remaining arguments are read, so the pointers passed below
    // stay valid for the whole call.
    const std::string animation = Arg_GetString(args, argc, 1), skin = Arg_GetString(args, argc, 2);
    // Argument 3 is read as an integer and then widened, so no fraction reaches DrawSkeleton.
    // F_DrawSkeletonTime reads the same position as a float and keeps it.
    skeleton->DrawSkeleton(animation.c_str(), skin.c_str(), static_cast<float>(Arg_GetInt32(args, argc, 3)),
                           Arg_GetFloat(args, argc, 4), Arg_GetFloat(args, argc, 5), Arg_GetFloat(args, argc, 6),
                           Arg_GetFloat(args, argc, 7), Arg_GetFloat(args, argc, 8),
                           static_cast<uint32_t>(Arg_GetInt32(args, argc, 9)), Arg_GetFloat(args, argc, 10), instance);
}

void F_DrawSkeletonTime(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    CSkeletonSprite* skeleton = SkeletonSpriteArg(args, argc);
    if (skeleton == nullptr) return;
    const std::string animation = Arg_GetString(args, argc, 1), skin = Arg_GetString(args, argc, 2);
    skeleton->DrawSkeletonTime(animation.c_str(), skin.c_str(), Arg_GetFloat(args, argc, 3), Arg_GetFloat(args, argc, 4),
                               Arg_GetFloat(args, argc, 5), Arg_GetFloat(args, argc, 6), Arg_GetFloat(args, argc, 7),
                               Arg_GetFloat(args, argc, 8), static_cast<uint32_t>(Arg_GetInt32(args, argc, 9)),
                               Arg_GetFloat(args, argc, 10));
}

// Draws with the state of another instance, found by id. The skeleton state comes from that
// instance and the skeleton sprite from its current sprite_index, so both have to exist. A missing
// instance or missing state is reported on the debug console; a sprite that is not a skeleton ends
// the call silently.
void F_DrawSkeletonInstance(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const int32_t id = Arg_GetInt32(args, argc, 0);
    CInstance* instance = Instance_FindById(id);
    if (instance == nullptr) {
        DebugConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    CSkeletonInstance* state = instance->GetSkeletonInstance();
    if (state == nullptr) {
        DebugConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    CSprite* sprite = Sprite_Data(instance->sprite_index);
    if (sprite == nullptr || sprite->kind != kSpriteKindSkeleton || sprite->skeleton == nullptr) return;
    const std::string animation = Arg_GetString(args, argc, 1), skin = Arg_GetString(args, argc, 2);
    sprite->skeleton->DrawInstanceSkeleton(state, animation.c_str(), skin.c_str(), Arg_GetFloat(args, argc, 3),
                                           Arg_GetFloat(args, argc, 4), Arg_GetFloat(args, argc, 5),
                                           Arg_GetFloat(args, argc, 6), Arg_GetFloat(args, argc, 7),
                                           Arg_GetFloat(args, argc, 8), static_cast<uint32_t>(Arg_GetInt32(args, argc, 9)),
                                           Arg_GetFloat(args, argc, 10));
}

void F_DrawSkeletonCollision(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    CSprite* sprite = Sprite_Data(Arg_GetInt32(args, argc, 0));
    if (sprite == nullptr || sprite->kind != kSpriteKindSkeleton || sprite->skeleton == nullptr) return;
    const std::string animation = Arg_GetString(args, argc, 1);
    // There is no skin argument, so the floats start at argument 2 and the colour is argument 8.
    // The sprite itself goes along as the last parameter.
    sprite->skeleton->DrawCollision(animation.c_str(), Arg_GetFloat(args, argc, 2), Arg_GetFloat(args, argc, 3),
                                    Arg_GetFloat(args, argc, 4), Arg_GetFloat(args, argc, 5), Arg_GetFloat(args, argc, 6),
                                    Arg_GetFloat(args, argc, 7), static_cast<uint32_t>(Arg_GetInt32(args, argc, 8)), sprite);
}

void F_DrawEnableBlendModes(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // One global switch, not a setting of self or of a sprite: it stays as set for later skeleton
    // drawing until it is changed again.
    Skeleton_BlendModesEnabled = Arg_GetBool(args, argc, 0);
    Result_Real(result, -1);
}

void F_DrawGetEnableBlendModes(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    Result_Real(result, Skeleton_BlendModesEnabled ? 1 : 0);
}

}  // namespace

// Publishes the handlers under their script names. Two names may share one handler, as with the
// colour and color spellings and the two animation_get forms, so a change to such a handler
// affects both.
void Skeleton_RegisterBuiltins()
{
    // Static, so the entries outlive this call, and constexpr, so they need no setup at run time.
    static constexpr GraphicsBuiltin kBuiltins[] = {
        {"skeleton_animation_set", F_AnimationSet, 1},
        {"skeleton_animation_set_ext", F_AnimationSetExt, 2},
        {"skeleton_animation_get", F_AnimationGet, 0},
        {"skeleton_animation_get_ext", F_AnimationGet, 1},
        {"skeleton_animation_mix", F_AnimationMix, 3},
        {"skeleton_animation_clear", F_AnimationClear, 1},
        {"skeleton_animation_get_duration", F_AnimationGetDuration, 1},
        {"skeleton_animation_get_frames", F_AnimationGetFrames, 1},
        {"skeleton_animation_get_frame", F_AnimationGetFrame, 1},
        {"skeleton_animation_set_frame", F_AnimationSetFrame, 2},
        {"skeleton_animation_get_event_frames", F_AnimationGetEventFrames, 2},
        {"skeleton_skin_set", F_SkinSet, 2},
        {"skeleton_skin_get", F_SkinGet, 2},
        {"skeleton_attachment_set", F_AttachmentSet, 2},
        {"skeleton_attachment_get", F_AttachmentGet, 2},
        {"skeleton_attachment_create", F_AttachmentCreate, 8},
        {"skeleton_attachment_create_colour", F_AttachmentCreateColour, 10},
        {"skeleton_attachment_create_color", F_AttachmentCreateColour, 10},
        {"skeleton_slot_colour_set", F_SlotColourSet, 3},
        {"skeleton_slot_color_set", F_SlotColourSet, 3},
        {"skeleton_slot_colour_get", F_SlotColourGet, 1},
        {"skeleton_slot_color_get", F_SlotColourGet, 1},
        {"skeleton_slot_alpha_get", F_SlotAlphaGet, 1},
        {"skeleton_find_slot", F_FindSlot, 3},
        {"skeleton_bone_data_get", BoneRead<&CSkeletonInstance::GetBoneData>, 2},
        {"skeleton_bone_data_set", BoneWrite<&CSkeletonInstance::SetBoneData>, 2},
        {"skeleton_bone_state_get", BoneRead<&CSkeletonInstance::GetBoneState>, 2},
        {"skeleton_bone_state_set", BoneWrite<&CSkeletonInstance::SetBoneState>, 2},
        {"skeleton_collision_draw_set", F_CollisionDrawSet, 1},
        {"skeleton_get_minmax", F_GetMinMax, 0},
        {"skeleton_get_num_bounds", F_GetNumBounds, 0},
        {"skeleton_get_bounds", F_GetBounds, 1},
        {"skeleton_animation_list", F_AnimationList, 2},
        {"skeleton_skin_list", F_SkinList, 2},
        {"skeleton_bone_list", F_BoneList, 2},
        {"skeleton_slot_list", F_SlotList, 2},
        {"skeleton_slot_data", F_SlotData, 2},
        {"skeleton_slot_data_instance", F_SlotDataInstance, 1},
        {"draw_skeleton", F_DrawSkeleton, 11},
        {"draw_skeleton_time", F_DrawSkeletonTime, 11},
        {"draw_skeleton_instance", F_DrawSkeletonInstance, 4},
        {"draw_skeleton_collision", F_DrawSkeletonCollision, 9},
        {"draw_enable_skeleton_blendmodes", F_DrawEnableBlendModes, 1},
        {"draw_get_enable_skeleton_blendmodes", F_DrawGetEnableBlendModes, 0},
    };
    Graphics_AddBuiltins(kBuiltins);
}
