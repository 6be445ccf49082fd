/*
 * Pins down the format of scene packages and how they are read. One test compares the compiled
 * schema with a written-out list; the others serialize a scene, or put wire bytes together by
 * hand, and pass them to the generated parsers, ParseScenePackage or ReadScenePackage. The
 * packages come from memory or from a folder on disk. Damaged input must give a result that tells
 * it from a missing file, while whatever was parsed before the damage stays in the scene.
 */
#include "Engine/CDiskStorage.h"
#include "Engine/CMemoryFile.h"
#include "Engine/Log.h"
#include "Engine/ScenePackage.h"

#include "Scene.pb.h"

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include "Support/LogWatch.h"

namespace
{
// A storage holding packages made in the test.
class MemoryStorage : public Storage::IStorage
{
  public:
    // An unknown name gives null, the case ReadScenePackage reports as NotFound. Otherwise the
    // caller gets a new object and has to hand it back through CloseFile, which deletes it.
    Storage::IStorageFile* OpenFile(const std::string& name) override
    {
        auto found = files.find(name);
        return found == files.end()
                   ? nullptr
                   : new Storage::CMemoryFile(found->second.data(), static_cast<std::int32_t>(found->second.size()));
    }
    void CloseFile(Storage::IStorageFile* file) override { delete file; }
    // Finds nothing and leaves the list alone; the tests here open packages by name.
    bool FindFiles(const std::string&, std::vector<std::string>*) override { return false; }

    std::map<std::string, std::string> files;
};

// Gives the four channels different values, 0.1 to 0.4 for a base of 0.1, so mixed-up channels
// would show.
void SetColor(ScenePack::Color* color, float base)
{
    color->set_r(base);
    color->set_g(base + 0.1f);
    color->set_b(base + 0.2f);
    color->set_a(base + 0.3f);
}

void FillObject(ScenePack::ObjectProperties* object, const std::string& name)
{
    object->set_name(name);
    object->set_parentname("Scene Root");
    object->set_animtimestart(0);
    object->set_animtimeend(6666);
    // Two keys at times 0 and 33. The second matrix is the first with 1 added to every value, so
    // the frames can't be mistaken for each other.
    for (int key = 0; key < 2; ++key)
    {
        ScenePack::MatrixFrame* frame = object->add_matrixframe();
        frame->set_time(key * 33);
        for (int i = 0; i < 16; ++i)
            frame->mutable_matrix()->add_values(static_cast<float>(i + key));
    }
    object->set_metadata("{\"speed\": 2}");
}

// Every message and field of the schema set at least once.
ScenePack::Scene MakeFullScene()
{
    ScenePack::Scene scene;
    ScenePack::TextureImage* image = scene.add_textureimage();
    image->set_name("rock.dds");
    // The explicit length of 7 is needed because the data has a zero byte inside; without it the
    // string would end after "DDS ".
    image->set_data(std::string("DDS \0\1\2", 7));

    ScenePack::Material* material = scene.add_material();
    material->set_name("Rock");
    SetColor(material->mutable_diffuse(), 0.1f);
    SetColor(material->mutable_ambient(), 0.2f);
    SetColor(material->mutable_specular(), 0.3f);
    SetColor(material->mutable_emissive(), 0.4f);
    material->set_power(100);
    material->set_twosided(true);
    material->set_alpharef(150);
    ScenePack::TextureMap* map = material->add_texturemap();
    // The trailing underscore comes from the protobuf generator, as "typename" is a C++ keyword;
    // the schema's field is typeName.
    map->set_typename_("Diffuse");
    map->set_addressmodes(40);
    map->set_texcoordchannel(1);
    map->set_width(512);
    map->set_height(256);
    map->add_texture("rock.dds");
    map->set_metadata("map");
    material->set_metadata("{\"mix\": 1}");

    ScenePack::GeomObject* geom = scene.add_geomobject();
    FillObject(geom->mutable_object(), "Box01");
    ScenePack::MeshFrame* meshFrame = geom->add_meshframe();
    meshFrame->set_time(0);
    ScenePack::Mesh* mesh = meshFrame->add_mesh();
    mesh->set_materialname("Rock");
    mesh->set_vertexformat(0x112);
    mesh->set_numvertices(3);
    // 96 bytes are three vertices of 32 bytes each, the size that belongs to format 0x112.
    mesh->set_vertices(std::string(96, '\x01'));
    mesh->set_numindices(3);
    // Indices 0, 1 and 2 as 16-bit values, low byte first. The length is given because the very
    // first byte is zero.
    mesh->set_indices(std::string("\0\0\1\0\2\0", 6));
    ScenePack::Bone* bone = mesh->add_bone();
    bone->set_name("Spine");
    bone->set_index(7);
    mesh->set_metadata("mesh");

    ScenePack::Light* light = scene.add_light();
    FillObject(light->mutable_object(), "Lamp");
    // SPOT is 1 and not the default POINT, so reading it back shows that the field was really
    // carried over.
    light->set_type(ScenePack::Light::SPOT);
    SetColor(light->mutable_diffuse(), 0.3f);
    SetColor(light->mutable_specular(), 0.3f);
    SetColor(light->mutable_ambient(), 0.3f);
    light->set_range(800);
    light->set_falloff(1);
    light->set_attenconst(0.01f);
    light->set_attenlinear(0.00005f);
    light->set_attenquad(0.0000125f);
    light->set_theta(0.5f);
    light->set_phi(0.7f);
    light->add_excludedobject("Box01");

    ScenePack::Camera* camera = scene.add_camera();
    FillObject(camera->mutable_object(), "Camera01");
    // Value 11 differs from the rest, so the round trip can tell that the values kept their
    // places.
    for (int i = 0; i < 16; ++i)
        camera->mutable_projectionmatrix()->add_values(i == 11 ? 1.0f : 0.5f);

    ScenePack::Environment* environment = scene.mutable_environment();
    SetColor(environment->mutable_ambient(), 1.0f);
    environment->add_ambientexcludedobject("Box01");
    scene.set_metadata("exported");
    return scene;
}

// Writes a message as "number label type name; " for each field in schema order, for instance "1
// required float r; ". A change of number, label, type or name therefore changes the text.
std::string Describe(const google::protobuf::Descriptor* message)
{
    // Indexed by protobuf's label enum, which starts at 1; the empty first entry fills the unused
    // 0.
    static const char* labels[] = {"", "optional", "required", "repeated"};
    std::string text;
    for (int i = 0; i < message->field_count(); ++i)
    {
        const google::protobuf::FieldDescriptor* field = message->field(i);
        // Messages and enums appear under their own names, the remaining fields under the protobuf
        // type name such as "int32" or "bytes".
        const std::string type = field->message_type() ? field->message_type()->name()
                                 : field->enum_type()  ? field->enum_type()->name()
                                                       : field->type_name();
        text +=
            std::to_string(field->number()) + " " + labels[field->label()] + " " + type + " " + field->name() + "; ";
    }
    return text;
}

Storage::CMemoryFile FileOver(const std::string& bytes)
{
    return Storage::CMemoryFile(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}
} // namespace

TEST(SceneSchema, FieldsAsPackagesWriteThem)
{
    // Field numbers and types decide how the bytes of a package are read, so altering them would
    // break the reading of packages already written. The gap in GeomObject, from 1 straight to 3,
    // is part of the expected schema.
    const std::map<std::string, std::string> expected = {
        {"Scene", "1 repeated TextureImage textureImage; 2 repeated Material material; 3 repeated GeomObject "
                  "geomObject; 4 repeated Light light; 5 repeated Camera camera; 6 optional Environment environment; "
                  "7 optional string metadata; "},
        {"Environment", "1 optional Color ambient; 2 repeated string ambientExcludedObject; "},
        {"Material", "1 required string name; 2 required Color diffuse; 3 required Color ambient; 4 required Color "
                     "specular; 5 required Color emissive; 6 required float power; 7 required bool twoSided; 8 "
                     "optional int32 alphaRef; 9 repeated TextureMap textureMap; 10 optional string metadata; "},
        {"TextureMap", "1 required string typeName; 2 optional int32 addressModes; 3 required int32 texCoordChannel; "
                       "4 optional int32 width; 5 optional int32 height; 6 repeated string texture; 7 optional "
                       "string metadata; "},
        {"TextureImage", "1 required string name; 2 required bytes data; "},
        {"GeomObject", "1 required ObjectProperties object; 3 repeated MeshFrame meshFrame; "},
        {"Matrix", "1 repeated float values; "},
        {"ObjectProperties", "1 required string name; 2 optional string parentName; 3 optional int32 animTimeStart; "
                             "4 optional int32 animTimeEnd; 5 repeated MatrixFrame matrixFrame; 6 optional string "
                             "metadata; "},
        {"MatrixFrame", "1 required int32 time; 2 required Matrix matrix; "},
        {"MeshFrame", "1 required int32 time; 2 repeated Mesh mesh; "},
        {"Mesh", "1 optional string materialName; 2 optional int32 vertexFormat; 3 required int32 numVertices; 4 "
                 "required bytes vertices; 5 optional int32 numIndices; 6 optional bytes indices; 7 repeated Bone "
                 "bone; 8 optional string metadata; "},
        {"Bone", "1 required string name; 2 required int32 index; "},
        {"Light", "1 required ObjectProperties object; 2 required Type type; 3 required Color diffuse; 4 required "
                  "Color specular; 5 required Color ambient; 6 optional float range; 7 optional float falloff; 8 "
                  "optional float attenConst; 9 optional float attenLinear; 10 optional float attenQuad; 11 optional "
                  "float theta; 12 optional float phi; 13 repeated string excludedObject; "},
        {"Camera", "1 required ObjectProperties object; 2 required Matrix projectionMatrix; "},
        {"Color", "1 required float r; 2 required float g; 3 required float b; 4 required float a; "}};
    const google::protobuf::FileDescriptor* file = ScenePack::Scene::descriptor()->file();
    EXPECT_EQ(file->package(), "ScenePack");
    // The map also has 15 entries. With the equal count and the lookup in the loop, a message
    // added to or dropped from the schema fails the test.
    ASSERT_EQ(file->message_type_count(), 15);
    for (int i = 0; i < file->message_type_count(); ++i)
    {
        const google::protobuf::Descriptor* message = file->message_type(i);
        // Stops here for an unknown message, since at() below would throw.
        ASSERT_TRUE(expected.count(message->name())) << message->name();
        EXPECT_EQ(Describe(message), expected.at(message->name())) << message->name();
    }
    // Describe shows only the enum's name, so its numbers, which are what the wire carries, are
    // checked separately.
    const google::protobuf::EnumDescriptor* type = ScenePack::Light::Type_descriptor();
    ASSERT_EQ(type->value_count(), 3);
    EXPECT_EQ(type->FindValueByName("POINT")->number(), 0);
    EXPECT_EQ(type->FindValueByName("SPOT")->number(), 1);
    EXPECT_EQ(type->FindValueByName("DIRECTIONAL")->number(), 2);
}

TEST(ScenePackage, EveryFieldRoundTrips)
{
    const ScenePack::Scene original = MakeFullScene();
    // Confirms that MakeFullScene has set the required fields; without them a full parse would
    // fail for a reason unrelated to the reading.
    ASSERT_TRUE(original.IsInitialized());
    MemoryStorage storage;
    storage.files["Full.sss"] = original.SerializeAsString();
    ScenePack::Scene parsed;
    EXPECT_EQ(ReadScenePackage(storage, "Full.sss", parsed), ScenePackageResult::Complete);
    // Equal bytes cover all the fields at once; the lines after it read a few of them back through
    // their accessors.
    EXPECT_EQ(parsed.SerializeAsString(), storage.files["Full.sss"]);
    EXPECT_EQ(parsed.material(0).texturemap(0).addressmodes(), 40);
    EXPECT_EQ(parsed.light(0).type(), ScenePack::Light::SPOT);
    EXPECT_EQ(parsed.geomobject(0).meshframe(0).mesh(0).bone(0).index(), 7);
    EXPECT_FLOAT_EQ(parsed.camera(0).projectionmatrix().values(11), 1.0f);
}

TEST(ScenePackage, EmptyFileIsAnEmptyScene)
{
    ScenePack::Scene scene;
    Storage::CMemoryFile file = FileOver("");
    // Zero bytes are a valid protobuf message here, as Scene has no required field.
    EXPECT_TRUE(ParseScenePackage(file, scene));
    EXPECT_EQ(scene.geomobject_size(), 0);
    EXPECT_FALSE(scene.has_environment());

    MemoryStorage storage;
    LogWatch log;
    // A missing package gets its own result and writes nothing to the log, whereas a damaged one
    // is logged as a failure.
    EXPECT_EQ(ReadScenePackage(storage, "Missing.sss", scene), ScenePackageResult::NotFound);
    EXPECT_EQ(log.Added(), "");
}

TEST(ScenePackage, TruncatedFileKeepsWhatCameBeforeTheCut)
{
    ScenePack::Scene original = MakeFullScene();
    // Metadata is field 7 and would be written after the environment, field 6, so it has to go for
    // the cut to fall inside the environment.
    original.clear_metadata();
    // Cut inside the environment, the last field written.
    const std::string bytes = original.SerializeAsString();
    MemoryStorage storage;
    // The bytes end with the excluded object's name "Box01". Without the last three only "Bo" is
    // left of the five characters announced, so the parser runs out of data in the middle of a
    // string.
    storage.files["Cut.sss"] = bytes.substr(0, bytes.size() - 3);
    LogWatch log;
    ScenePack::Scene parsed;
    EXPECT_EQ(ReadScenePackage(storage, "Cut.sss", parsed), ScenePackageResult::Incomplete);
    EXPECT_NE(log.Added().find("FAILED to parse scene file: Cut.sss\n"), std::string::npos) << log.Added();
    // The camera is field 5 and lies wholly before the cut, so it must have survived. ASSERT,
    // because camera(0) is read next.
    ASSERT_EQ(parsed.camera_size(), 1);
    EXPECT_EQ(parsed.camera(0).object().name(), "Camera01");
    EXPECT_EQ(parsed.geomobject(0).meshframe(0).mesh(0).numvertices(), 3);
}

TEST(ScenePackage, LightTypeOutsideTheEnumFailsButTheLightStays)
{
    ScenePack::Light light = MakeFullScene().light(0);
    // Removes the valid type so that the hand-written one is the only one. As a required field is
    // then missing, the light has to be serialized with the partial call.
    light.clear_type();
    // Light field 2 (varint) with the value 3, after the light's other fields; the light is Scene field 4.
    const std::string lightBytes = light.SerializePartialAsString() + std::string("\x10\x03", 2);
    // Tag byte of Scene field 4 with wire type 2 (length-delimited): 4 * 8 + 2 = 34 = 0x22.
    std::string wire = "\x22";
    // Writes the length as a varint: seven bits at a time, lowest first, with the high bit set
    // while more bytes follow. A length of 300 would give 0xAC 0x02.
    for (size_t length = lightBytes.size();; length >>= 7)
    {
        wire += static_cast<char>((length & 0x7F) | (length > 0x7F ? 0x80 : 0));
        if (length <= 0x7F)
            break;
    }
    wire += lightBytes;
    ScenePack::Scene parsed;
    Storage::CMemoryFile file = FileOver(wire);
    // Protobuf's proto2 rules put an unknown enum number among the unknown fields, so the required
    // type counts as unset and the parse fails. The light itself stays in the scene.
    EXPECT_FALSE(ParseScenePackage(file, parsed));
    ASSERT_EQ(parsed.light_size(), 1);
    EXPECT_FALSE(parsed.light(0).has_type());
    // An unset type reads as the enum's first value, so has_type is what tells it from a real
    // POINT.
    EXPECT_EQ(parsed.light(0).type(), ScenePack::Light::POINT);
    EXPECT_EQ(parsed.light(0).object().name(), "Lamp");
}

TEST(ScenePackage, PackedMatrixAndFieldOrderReadTheSame)
{
    // Matrix with two values packed (field 1, wire type 2), then one more value unpacked.
    const std::string packed("\x0A\x08\x00\x00\x80\x3F\x00\x00\x00\x40\x0D\x00\x00\x40\x40", 15);
    // The bytes hold 0x0A (field 1, length-delimited), length 8 and the floats 1 and 2, then 0x0D
    // (field 1, 32-bit) and the float 3. The parser has to take both encodings and append them to
    // one list of three.
    ScenePack::Matrix matrix;
    ASSERT_TRUE(matrix.ParseFromString(packed));
    ASSERT_EQ(matrix.values_size(), 3);
    EXPECT_FLOAT_EQ(matrix.values(0), 1.0f);
    EXPECT_FLOAT_EQ(matrix.values(2), 3.0f);

    // Bone with index before name.
    const std::string reversed("\x10\x05\x0A\x03"
                               "Arm",
                               7);
    // 0x10 0x05 is field 2 with value 5, and 0x0A 0x03 announces the three letters of the name.
    // The literal is split before "Arm" because the A would otherwise be read as another hex digit
    // of \x03.
    ScenePack::Bone bone;
    ASSERT_TRUE(bone.ParseFromString(reversed));
    EXPECT_EQ(bone.name(), "Arm");
    EXPECT_EQ(bone.index(), 5);
}

TEST(ScenePackage, AbsentFieldsReadAsDefaults)
{
    ScenePack::Material material;
    material.set_name("Plain");
    ScenePack::Material parsed;
    // Only the name is set and the other required fields are missing, so both directions use the
    // partial calls, which skip the check for required fields.
    ASSERT_TRUE(parsed.ParsePartialFromString(material.SerializePartialAsString()));
    EXPECT_FALSE(parsed.has_alpharef());
    // Absent and zero read the same; only has_alpharef tells them apart.
    EXPECT_EQ(parsed.alpharef(), 0);
    EXPECT_FALSE(parsed.twosided());
    EXPECT_EQ(ScenePack::TextureMap().addressmodes(), 0);
    // Reading an unset sub-message gives its default instance and not a null pointer, so the chain
    // of calls works on an empty Environment.
    EXPECT_EQ(ScenePack::Environment().ambient().r(), 0.0f);
}

TEST(ScenePackage, ReadsFromADiskFolderInChunks)
{
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    // An absolute path below the current directory; the folder is removed again at the end.
    const std::string folder = std::string(current) + "\\Packages";
    std::filesystem::create_directories(folder);
    ScenePack::Scene original = MakeFullScene();
    // Big enough that the parser needs several reads.
    original.mutable_textureimage(0)->set_data(std::string(300000, 'x'));
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // the storage opens it. Binary mode keeps Windows from turning each 0x0A byte into two.
    std::ofstream(folder + "\\Big.sss", std::ios::binary) << original.SerializeAsString();

    Storage::CDiskStorage storage;
    storage.SetRoot(folder);
    ScenePack::Scene parsed;
    EXPECT_EQ(ReadScenePackage(storage, "Big.sss", parsed), ScenePackageResult::Complete);
    // Any byte lost or doubled where one read ends and the next begins would show up here.
    EXPECT_EQ(parsed.SerializeAsString(), original.SerializeAsString());
    // The checks above are EXPECTs, which don't leave the test on failure, so a failed comparison
    // still gets as far as this removal.
    std::filesystem::remove_all(folder);
}
