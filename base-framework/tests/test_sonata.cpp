/*
 * Tests saving a Network to a folder and loading it back. The folder holds two HDF5 files,
 * nodes.h5 and edges.h5, and two space-separated type tables, node_types.csv and edge_types.csv.
 * Loading must return the sample network and an empty network exactly. Loading many spoiled copies
 * of a good folder must fail with a runtime_error that names the spoiled file and states what
 * differs. expect_refused copies, spoils and loads; the other helpers edit datasets, attributes,
 * groups and table text directly through the HDF5 C API and file streams.
 */
#include <gtest/gtest.h>
#include <hdf5.h>
#include <ryn/framework/sonata/network_io.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "sample_network.h"

namespace {

namespace fs = std::filesystem;
using ryn::core::UID;
using ryn::framework::Network;
using ryn::framework::sonata::load_network;
using ryn::framework::sonata::save_network;

// A folder of its own under the temporary directory, removed at the end of the test; the
// process id keeps test runs of several build trees apart.
struct TempFolder {
    // Removes any leftover of an earlier run with the same name, so each test starts from no
    // folder at that path.
    explicit TempFolder(const std::string& name)
        : path(fs::temp_directory_path() /
               ("ryn_sonata_" + std::to_string(getpid()) + "_" + name)) {
        fs::remove_all(path);
    }
    // Uses the error_code overload, so a failed cleanup never throws from the destructor.
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    const fs::path path;
};

// Records compared field by field, lists included.
template <class Record>
bool same_record(const Record& first, const Record& second) {
    // visit_fields hands each field of first by reference; the field's byte offset from first
    // locates the same field in second, which is compared as type T with ==.
    bool same = true;
    const Record* other = &second;
    ryn::framework::sonata::visit_fields(first, [&](const char*, const auto& field) {
        const std::ptrdiff_t offset =
            reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&first);
        using T = std::remove_cvref_t<decltype(field)>;
        same = same &&
               field == *reinterpret_cast<const T*>(reinterpret_cast<const char*>(other) + offset);
    });
    return same;
}

// Spoils a copy of the network folder `good` and expects loading it to fail with a message that
// names `file` of the copy and holds `message`.
void expect_refused(const fs::path& good, const std::string& name,
                    const std::function<void(const fs::path&)>& spoil, const std::string& file,
                    const std::string& message = {}) {
    // Every call reuses the name "broken", which is safe because each folder is removed at the end
    // of its call, before the next case runs.
    const TempFolder broken("broken");
    const fs::path& folder = broken.path;
    fs::copy(good, folder);
    spoil(folder);
    try {
        load_network(folder);
        ADD_FAILURE() << name << ": loaded";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        // The message must hold the full path of the named file in the copy, not only its file
        // name.
        EXPECT_NE(text.find((folder / file).string()), std::string::npos) << name << ": " << text;
        EXPECT_NE(text.find(message), std::string::npos) << name << ": " << text;
    }
}

// Replaces the first `from` in a text file with `to`, as a user's editor might.
void replace_text(const fs::path& file, const std::string& from, const std::string& to) {
    std::ifstream in(file);
    // Reads the whole file into memory, because the file is rewritten under the same name below.
    std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const size_t at = text.find(from);
    // ASSERT_NE returns from this void helper on failure, so an absent text leaves the file
    // unchanged and fails the test.
    ASSERT_NE(at, std::string::npos) << from << " in " << file;
    text.replace(at, from.size(), to);
    // The temporary ofstream truncates the file before writing the edited text.
    std::ofstream(file) << text;
}

// Gives an empty std::any for an untagged entity, so tagged and untagged entities can be compared
// by has_value.
std::any io_type_of(ryn::core::TagMap tags) {
    return tags.empty() ? std::any{} : tags.get_tag(ryn::core::tags::io_type_tag);
}

TEST(Sonata, RoundTripsEveryEntityExactly) {
    const Network network = ryn::framework::testing::sample_network();
    const TempFolder round_trip("round_trip");
    const fs::path& folder = round_trip.path;
    // Saving must create all four files.
    save_network(network, folder);
    for (const char* file : {"nodes.h5", "edges.h5", "node_types.csv", "edge_types.csv"}) {
        EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
    }
    const Network loaded = load_network(folder);

    EXPECT_EQ(loaded.get_uid(), network.get_uid());
    ASSERT_EQ(loaded.populations_count(), network.populations_count());
    ASSERT_EQ(loaded.projections_count(), network.projections_count());
    // The loaded network is walked in step with the original, relying on the counts asserted equal
    // above.
    for (auto a = network.begin_populations(), b = loaded.begin_populations();
         a != network.end_populations(); ++a, ++b) {
        // The variant index must match, so the std::get below picks the same population type as
        // the original.
        ASSERT_EQ(a->index(), b->index());
        std::visit(
            [&](const auto& original) {
                const auto& copy = std::get<std::decay_t<decltype(original)>>(*b);
                EXPECT_EQ(copy.get_uid(), original.get_uid());
                ASSERT_EQ(copy.size(), original.size());
                for (size_t i = 0; i < original.size(); ++i) {
                    // Each neuron's record must match field by field.
                    EXPECT_TRUE(same_record(copy[i], original[i]))
                        << "population " << a->index() << " neuron " << i;
                }
                const auto expected_tag = io_type_of(original.get_tags());
                const auto tag = io_type_of(copy.get_tags());
                // Only the presence of a population's io tag is compared; for projections the tag
                // value is compared as well.
                EXPECT_EQ(tag.has_value(), expected_tag.has_value());
            },
            *a);
    }
    for (auto a = network.begin_projections(), b = loaded.begin_projections();
         a != network.end_projections(); ++a, ++b) {
        ASSERT_EQ(a->index(), b->index());
        std::visit(
            [&](const auto& original) {
                const auto& copy = std::get<std::decay_t<decltype(original)>>(*b);
                EXPECT_EQ(copy.get_uid(), original.get_uid());
                EXPECT_EQ(copy.get_presynaptic(), original.get_presynaptic());
                EXPECT_EQ(copy.get_postsynaptic(), original.get_postsynaptic());
                EXPECT_EQ(copy.is_locked(), original.is_locked());
                ASSERT_EQ(copy.size(), original.size());
                for (size_t i = 0; i < original.size(); ++i) {
                    // The first element of each synapse tuple is compared as a record, and the
                    // other two directly with ==.
                    EXPECT_TRUE(same_record(std::get<0>(copy[i]), std::get<0>(original[i])));
                    EXPECT_EQ(std::get<1>(copy[i]), std::get<1>(original[i]));
                    EXPECT_EQ(std::get<2>(copy[i]), std::get<2>(original[i]));
                }
                const auto expected_tag = io_type_of(original.get_tags());
                const auto tag = io_type_of(copy.get_tags());
                ASSERT_EQ(tag.has_value(), expected_tag.has_value());
                if (tag.has_value()) {
                    EXPECT_EQ(std::any_cast<ryn::core::tags::IOType>(tag),
                              std::any_cast<ryn::core::tags::IOType>(expected_tag));
                }
            },
            *a);
    }

    // An empty network must also round-trip, keeping its UID and gaining no entities.
    const Network empty;
    const TempFolder empty_network("empty");
    const fs::path& empty_folder = empty_network.path;
    save_network(empty, empty_folder);
    const Network loaded_empty = load_network(empty_folder);
    EXPECT_EQ(loaded_empty.get_uid(), empty.get_uid());
    EXPECT_EQ(loaded_empty.populations_count() + loaded_empty.projections_count(), 0u);
}

// Broken folders and files: each fails with a standard exception naming the path.
TEST(Sonata, RefusesMissingUnwritableAndBrokenFiles) {
    const TempFolder good_network("good");
    const fs::path& good = good_network.path;
    save_network(ryn::framework::testing::sample_network(), good);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        const char* named;  // the file the message names
    };
    const auto overwrite = [](const fs::path& file, const std::string& text) {
        std::ofstream(file) << text;
    };
    const auto truncate_file = [](const fs::path& file) {
        fs::resize_file(file, fs::file_size(file) / 2);
    };
    const std::vector<Case> cases = {
        {"no folder", [](const fs::path& f) { fs::remove_all(f); }, "node_types.csv"},
        {"missing node types", [](const fs::path& f) { fs::remove(f / "node_types.csv"); },
         "node_types.csv"},
        {"bad node types header",
         [&](const fs::path& f) { overwrite(f / "node_types.csv", "id model\n"); },
         "node_types.csv"},
        {"unknown model",
         [](const fs::path& f) {
             replace_text(f / "edge_types.csv", "ryn:DeltaSynapse", "ryn:GapJunction");
         },
         "edges.h5"},
        {"missing nodes file", [](const fs::path& f) { fs::remove(f / "nodes.h5"); }, "nodes.h5"},
        {"nodes not HDF5", [&](const fs::path& f) { overwrite(f / "nodes.h5", "plain text"); },
         "nodes.h5"},
        {"truncated edges", [&](const fs::path& f) { truncate_file(f / "edges.h5"); }, "edges.h5"},
        {"population missing from nodes",
         [&](const fs::path& f) {
             std::ofstream(f / "node_types.csv", std::ios::app)
                 << "4 point_neuron ryn:ZorbiLIF 00000000-0000-0000-0000-000000000001\n";
         },
         "nodes.h5"},
        {"dataset of the wrong length",
         [](const fs::path& f) {
             const hid_t file = H5Fopen((f / "nodes.h5").c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
             const hid_t nodes = H5Gopen2(file, "nodes", H5P_DEFAULT);
             char name[64] = {};
             // The first link by ascending name is the first population group.
             H5Lget_name_by_idx(nodes, ".", H5_INDEX_NAME, H5_ITER_INC, 0, name, sizeof(name),
                                H5P_DEFAULT);
             const std::string column = std::string(name) + "/0/potential";
             H5Ldelete(nodes, column.c_str(), H5P_DEFAULT);
             const hsize_t one[1] = {1};
             const hid_t space = H5Screate_simple(1, one, nullptr);
             const hid_t dataset = H5Dcreate2(nodes, column.c_str(), H5T_NATIVE_FLOAT, space,
                                              H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
             H5Dclose(dataset);
             H5Sclose(space);
             H5Gclose(nodes);
             H5Fclose(file);
         },
         "nodes.h5"},
    };
    for (const Case& test : cases) {
        expect_refused(good, test.name, test.spoil, test.named);
    }

    // Creates a plain file at the folder path, so saving into a subfolder below it must fail with
    // a message naming that file's path.
    const TempFolder blocked_file("blocked");
    const fs::path& blocked = blocked_file.path;
    std::ofstream(blocked) << "a file where the folder should be";
    try {
        save_network(Network(), blocked / "network");
        ADD_FAILURE() << "saved below a file";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(blocked.string()), std::string::npos)
            << error.what();
    }
}

// The name of the first population or projection group below `entities`.
std::string first_entity(hid_t entities) {
    char name[64] = {};
    H5Lget_name_by_idx(entities, ".", H5_INDEX_NAME, H5_ITER_INC, 0, name, sizeof(name),
                       H5P_DEFAULT);
    return name;
}

// Crafted files whose values the writer never stores so: each is refused by our own checks,
// before the library converts or allocates what the file claims.
TEST(Sonata, RefusesStoredTypesAndSizesTheWriterNeverWrites) {
    const TempFolder good_network("good_types");
    const fs::path& good = good_network.path;
    save_network(ryn::framework::testing::sample_network(), good);
    // Replaces a dataset of the first population or projection with an unwritten one (the
    // library then reads fill values) of the given type and size.
    const auto replace_dataset = [](const fs::path& file, const char* group, const char* column,
                                    hid_t type, hsize_t size) {
        const hid_t h5 = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
        const hid_t entities = H5Gopen2(h5, group, H5P_DEFAULT);
        const std::string path = first_entity(entities) + "/" + column;
        H5Ldelete(entities, path.c_str(), H5P_DEFAULT);
        const hsize_t dimensions[1] = {size};
        const hid_t space = H5Screate_simple(1, dimensions, nullptr);
        H5Dclose(
            H5Dcreate2(entities, path.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        H5Sclose(space);
        H5Gclose(entities);
        H5Fclose(h5);
    };
    // Reads the first projection's row count from source_node_id, so a replaced edge column keeps
    // the right length and only its type differs.
    const auto edge_count = [](const fs::path& file) {
        const hid_t h5 = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        const hid_t edges = H5Gopen2(h5, "edges", H5P_DEFAULT);
        const hid_t dataset =
            H5Dopen2(edges, (first_entity(edges) + "/source_node_id").c_str(), H5P_DEFAULT);
        const hid_t space = H5Dget_space(dataset);
        const auto count = static_cast<hsize_t>(H5Sget_simple_extent_npoints(space));
        H5Sclose(space);
        H5Dclose(dataset);
        H5Gclose(edges);
        H5Fclose(h5);
        return count;
    };
    // A float of 64 KiB: the library converts it, with a buffer of that size per value.
    const hid_t wide_float = H5Tcopy(H5T_NATIVE_FLOAT);
    H5Tset_size(wide_float, 65536);
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const fs::path&)> spoil;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"weights as doubles", "edges.h5",
         [&](const fs::path& f) {
             replace_dataset(f, "edges", "0/syn_weight", H5T_NATIVE_DOUBLE, edge_count(f));
         },
         "dataset \"syn_weight\" holds 8-byte floats where 4-byte floats are expected"},
        {"weights as 64 KiB floats", "edges.h5",
         [&](const fs::path& f) {
             replace_dataset(f, "edges", "0/syn_weight", wide_float, edge_count(f));
         },
         "dataset \"syn_weight\" holds 65536-byte floats where 4-byte floats are expected"},
        {"signed delays", "edges.h5",
         [&](const fs::path& f) {
             // Same width as expected, but signed: the check compares sign as well as size.
             replace_dataset(f, "edges", "0/delay", H5T_NATIVE_INT32, edge_count(f));
         },
         "dataset \"delay\" holds 4-byte signed integers where 4-byte unsigned integers are "
         "expected"},
        {"weight lock as a signed short", "edges.h5",
         [](const fs::path& f) {
             const hid_t h5 = H5Fopen(f.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
             const hid_t edges = H5Gopen2(h5, "edges", H5P_DEFAULT);
             const std::string name = first_entity(edges);
             H5Adelete_by_name(edges, name.c_str(), "weights_locked", H5P_DEFAULT);
             const hid_t space = H5Screate(H5S_SCALAR);
             const hid_t attribute =
                 H5Acreate_by_name(edges, name.c_str(), "weights_locked", H5T_NATIVE_INT16, space,
                                   H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
             const int16_t locked = 1;
             H5Awrite(attribute, H5T_NATIVE_INT16, &locked);
             H5Aclose(attribute);
             H5Sclose(space);
             H5Gclose(edges);
             H5Fclose(h5);
         },
         "attribute \"weights_locked\" holds 2-byte signed integers where 4-byte unsigned "
         "integers are expected"},
        {"more nodes than the file holds", "nodes.h5",
         [&](const fs::path& f) {
             // Claims 2^31 values of 8 bytes, 2147483648 in all, far more than the file holds, so
             // the claim must be refused before anything is allocated.
             replace_dataset(f, "nodes", "node_type_id", H5T_NATIVE_INT64, hsize_t{1} << 31);
         },
         "dataset \"node_type_id\" claims 2147483648 values of 8 bytes, more than the file's"},
    };
    for (const Case& test : cases) {
        // The spoil receives the folder and edits the case's file inside it.
        expect_refused(
            good, test.name, [&](const fs::path& folder) { test.spoil(folder / test.file); },
            test.file, test.message);
    }
    H5Tclose(wide_float);
}

// The last word of every row of a type table: the UIDs of its entities, in type id order.
std::vector<std::string> entities_of(const fs::path& table) {
    std::ifstream in(table);
    std::vector<std::string> uids;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) uids.push_back(line.substr(line.rfind(' ') + 1));
    return uids;
}

// Rewrites an 8-byte integer dataset of a network file in place, as a user's script might.
void edit_integers(const fs::path& file, const std::string& path,
                   const std::function<void(std::vector<int64_t>&)>& edit) {
    // Reads the whole dataset as 8-byte signed integers, applies edit, then writes every value
    // back.
    const hid_t h5 = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    const hid_t dataset = H5Dopen2(h5, path.c_str(), H5P_DEFAULT);
    const hid_t space = H5Dget_space(dataset);
    std::vector<int64_t> values(static_cast<size_t>(H5Sget_simple_extent_npoints(space)));
    H5Dread(dataset, H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    edit(values);
    H5Dwrite(dataset, H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5Sclose(space);
    H5Dclose(dataset);
    H5Fclose(h5);
}

// Adds an 8-byte unsigned integer dataset at `path` of a network file.
void add_integers(const fs::path& file, const std::string& path,
                  const std::vector<uint64_t>& values) {
    // Creates an 8-byte unsigned integer dataset at path and writes values into it.
    const hid_t h5 = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    const hsize_t dimensions[1] = {values.size()};
    const hid_t space = H5Screate_simple(1, dimensions, nullptr);
    const hid_t dataset = H5Dcreate2(h5, path.c_str(), H5T_NATIVE_UINT64, space, H5P_DEFAULT,
                                     H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(dataset, H5T_NATIVE_UINT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5Dclose(dataset);
    H5Sclose(space);
    H5Fclose(h5);
}

// Renames a group of a network file, links to it included.
void rename_group(const fs::path& file, const std::string& from, const std::string& to) {
    // Moving the link renames the group inside the same file.
    const hid_t h5 = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    H5Lmove(h5, from.c_str(), h5, to.c_str(), H5P_DEFAULT, H5P_DEFAULT);
    H5Fclose(h5);
}

std::string upper_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Expects a file ending in a newline: the search starts before that final newline, finds the one
// ending the previous row, and erases everything after it.
void remove_last_row(const fs::path& table) {
    std::ifstream in(table);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    text.erase(text.rfind('\n', text.size() - 2) + 1);
    std::ofstream(table) << text;
}

// Files edited in one id, index or type table row: each would load as another network than the
// one written (records out of order, attributes of another group, an entity left out), so each
// is refused at its first row that differs from what the writer stores.
TEST(Sonata, RefusesIdsIndexesAndTypeRowsTheWriterNeverWrites) {
    const TempFolder good_network("good_ids");
    const fs::path& good = good_network.path;
    save_network(ryn::framework::testing::sample_network(), good);
    // The first population has 2 neurons and the first projection 7 synapses.
    const auto populations = entities_of(good / "node_types.csv");
    const auto projections = entities_of(good / "edge_types.csv");
    const std::string population = "/nodes/" + populations.front();
    const std::string projection = "/edges/" + projections.front();
    // fill, set_row, edit and replace build the spoil functions, each editing one dataset or one
    // table of the copied folder.
    const auto fill = [](int64_t value) {
        return [value](std::vector<int64_t>& values) {
            std::fill(values.begin(), values.end(), value);
        };
    };
    const auto set_row = [](size_t row, int64_t value) {
        return [row, value](std::vector<int64_t>& values) { values[row] = value; };
    };
    const auto edit = [](const char* file, std::string path,
                         std::function<void(std::vector<int64_t>&)> change) {
        return [=](const fs::path& f) { edit_integers(f / file, path, change); };
    };
    const auto replace = [](const char* table, std::string from, std::string to) {
        return [=](const fs::path& f) { replace_text(f / table, from, to); };
    };
    // Builds the message for a dataset stored under a group's "0" subgroup that the group's
    // declared model does not have.
    const auto other_dataset = [](const std::string& group, const char* dataset,
                                  const char* model) {
        return "group \"" + group + "/0\" holds \"" + dataset + "\" where model \"" + model +
               "\" has no dataset";
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        const char* file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"node group indexes reversed",
         edit("nodes.h5", population + "/node_group_index",
              [](std::vector<int64_t>& values) { std::reverse(values.begin(), values.end()); }),
         "nodes.h5",
         "dataset \"" + population + "/node_group_index\" holds 1 at row 0 where 0 is expected"},
        {"node group index out of range",
         edit("nodes.h5", population + "/node_group_index", set_row(1, 2)), "nodes.h5",
         "dataset \"" + population + "/node_group_index\" holds 2 at row 1 where 1 is expected"},
        {"node group index repeated",
         edit("nodes.h5", population + "/node_group_index", set_row(1, 0)), "nodes.h5",
         "dataset \"" + population + "/node_group_index\" holds 0 at row 1 where 1 is expected"},
        {"node group the file lacks", edit("nodes.h5", population + "/node_group_id", fill(1)),
         "nodes.h5",
         "dataset \"" + population + "/node_group_id\" holds 1 at row 0 where 0 is expected"},
        {"node type of another row", edit("nodes.h5", population + "/node_type_id", fill(1)),
         "nodes.h5",
         "dataset \"" + population + "/node_type_id\" holds 1 at row 0 where 0 is expected"},
        {"node ids out of range",
         [&](const fs::path& f) {
             add_integers(f / "nodes.h5", population + "/node_id", {0, 2});
         },
         "nodes.h5", "dataset \"" + population + "/node_id\" holds 2 at row 1 where 1 is expected"},
        {"node ids repeated",
         [&](const fs::path& f) {
             add_integers(f / "nodes.h5", population + "/node_id", {0, 0});
         },
         "nodes.h5", "dataset \"" + population + "/node_id\" holds 0 at row 1 where 1 is expected"},
        {"edge type that no row names", edit("edges.h5", projection + "/edge_type_id", fill(99)),
         "edges.h5",
         "dataset \"" + projection + "/edge_type_id\" holds 99 at row 0 where 0 is expected"},
        {"edge group the file lacks", edit("edges.h5", projection + "/edge_group_id", fill(1)),
         "edges.h5",
         "dataset \"" + projection + "/edge_group_id\" holds 1 at row 0 where 0 is expected"},
        {"edge group index out of range",
         edit("edges.h5", projection + "/edge_group_index", set_row(6, 7)), "edges.h5",
         "dataset \"" + projection + "/edge_group_index\" holds 7 at row 6 where 6 is expected"},
        {"last rows of both type tables removed",
         [](const fs::path& f) {
             remove_last_row(f / "node_types.csv");
             remove_last_row(f / "edge_types.csv");
         },
         "nodes.h5",
         "group \"/nodes/" + populations.back() + "\" has no row in \"node_types.csv\""},
        {"last edge type row removed",
         [](const fs::path& f) { remove_last_row(f / "edge_types.csv"); }, "edges.h5",
         "group \"/edges/" + projections.back() + "\" has no row in \"edge_types.csv\""},
        {"resource DUDAVE population named plain DUDAVE",
         replace("node_types.csv", "ryn:SynapticResourceSTDPDUDAVENeuron", "ryn:DUDAVENeuron"),
         "nodes.h5", other_dataset("/nodes/" + populations[1], "d_h", "ryn:DUDAVENeuron")},
        {"resource STDP projection named delta",
         replace("edge_types.csv", "ryn:SynapticResourceSTDPDeltaSynapse", "ryn:DeltaSynapse"),
         "edges.h5", other_dataset("/edges/" + projections[2], "d_u", "ryn:DeltaSynapse")},
        {"field of another neuron model added",
         [&](const fs::path& f) {
             add_integers(f / "nodes.h5", population + "/0/is_diff", {0, 0});
         },
         "nodes.h5", other_dataset(population, "is_diff", "ryn:DUDAVENeuron")},
        {"dataset of no model added to a projection",
         [&](const fs::path& f) {
             add_integers(f / "edges.h5", projection + "/0/comment", {0, 0, 0, 0, 0, 0, 0});
         },
         "edges.h5", other_dataset(projection, "comment", "ryn:DeltaSynapse")},
        {"model type virtual", replace("node_types.csv", " point_neuron ", " virtual "),
         "node_types.csv",
         "column \"model_type\" of row 1 holds \"virtual\" where \"point_neuron\" is expected"},
        {"model type of the last row biophysical",
         replace("node_types.csv", "point_neuron ryn:SynapticResourceSTDPZorbiLIF",
                 "biophysical ryn:SynapticResourceSTDPZorbiLIF"),
         "node_types.csv",
         "column \"model_type\" of row 4 holds \"biophysical\" where \"point_neuron\" is "
         "expected"},
        {"population UID in upper case",
         [&](const fs::path& f) {
             replace_text(f / "node_types.csv", populations.front(),
                          upper_case(populations.front()));
             rename_group(f / "nodes.h5", population, "/nodes/" + upper_case(populations.front()));
         },
         "node_types.csv",
         "column \"population\" of row 1 holds \"" + upper_case(populations.front()) +
             "\" where \"" + populations.front() + "\" is expected"},
        {"projection UID in upper case",
         [&](const fs::path& f) {
             replace_text(f / "edge_types.csv", projections.back(), upper_case(projections.back()));
             rename_group(f / "edges.h5", "/edges/" + projections.back(),
                          "/edges/" + upper_case(projections.back()));
         },
         "edge_types.csv",
         "column \"projection\" of row 3 holds \"" + upper_case(projections.back()) +
             "\" where \"" + projections.back() + "\" is expected"},
        {"population that is no UID",
         [](const fs::path& f) {
             std::ofstream(f / "node_types.csv", std::ios::app)
                 << "4 point_neuron ryn:ZorbiLIF my-population\n";
         },
         "node_types.csv",
         "column \"population\" of row 5 holds \"my-population\" where a UID is expected"},
    };
    // Every case copies the one good folder, so each spoil starts from an unchanged folder.
    for (const Case& test : cases) {
        expect_refused(good, test.name, test.spoil, test.file, test.message);
    }
}

}  // namespace
