/*
 * Saves a Network as a directory of four files and loads it back: an HDF5 file with one group per
 * population, an HDF5 file with one group per projection, and two space-separated type tables that
 * map each row id to a model name and the entity's UID. Each entity group keeps its per-record
 * values as one column per field in a subgroup "0", laid out by visit_fields, so the field lists
 * in record_fields.h fix the layout in both directions. Loading reads and checks both tables
 * first, then builds the network from the nodes file, which supplies its UID, and only then the
 * edges file. Any value the writer would not have written is refused, and HDF5 errors are rethrown
 * naming the file.
 */
#include <fmt/format.h>
#include <ryn/framework/sonata/network_io.h>

#include <any>
#include <array>
#include <boost/mp11/algorithm.hpp>
#include <cstddef>
#include <fstream>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "hdf5_file.h"
#include "record_fields.h"

namespace ryn::framework::sonata {

namespace {

namespace fs = std::filesystem;

// File names inside the network directory; save_network and load_network join each one to the
// directory path.
constexpr char nodes_file[] = "nodes.h5";
constexpr char edges_file[] = "edges.h5";
constexpr char node_types_file[] = "node_types.csv";
constexpr char edge_types_file[] = "edge_types.csv";
// Every model_template value starts with this; with_model matches the template against it plus a
// model name.
constexpr char model_prefix[] = "ryn:";
// The only model_type value the node table holds; check_written_values refuses any other.
constexpr char point_neuron_type[] = "point_neuron";
// Each list field is stored as its values one after another and a dataset of the lists' lengths.
constexpr char count_suffix[] = "_count";

// A type table as the writer writes it: its header, the column that names each row's population
// or projection by UID, and the column, if any, that holds the one model type the writer writes.
struct TypeTable {
    // Header words in order; read_types compares the split header line with exactly this list.
    std::vector<std::string> columns;
    // Index of the column whose text must parse to a UID and print back as the same text.
    size_t uid_column;
    // Empty for edges, whose table has no model_type column, so no model_type check runs for them.
    std::optional<size_t> model_type_column;
};
// Population UID in column 3, model_template in column 2, model_type in column 1; read_nodes
// indexes rows with the same numbers, so reordering the columns means changing those indexes too.
const TypeTable node_types_table = {
    {"node_type_id", "model_type", "model_template", "population"}, 3, 1};
// Projection UID in column 2 and model_template in column 1, the indexes read_edges uses.
const TypeTable edge_types_table = {
    {"edge_type_id", "model_template", "projection"}, 2, std::nullopt};

// How a field is stored: bools as bytes, enumerations as their underlying integers.
template <class T>
using Stored =
    std::conditional_t<std::is_same_v<T, bool>, uint8_t,
                       typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                                   std::type_identity<T>>::type>;

// The field of `record` that lies where `field` lies in `probe`: one column per field without
// visiting every field for every column.
template <class T, class Record>
T& same_field(Record& record, const Record& probe, const T& field) {
    // Byte distance from the start of the probe to the field visit_fields handed over; it is the
    // same in every Record, so adding it to another record's address reaches that record's copy.
    // The visitor only sees the probe's fields, so this lets one pass of visit_fields serve every
    // record.
    const std::ptrdiff_t offset =
        reinterpret_cast<const std::byte*>(&field) - reinterpret_cast<const std::byte*>(&probe);
    return *reinterpret_cast<T*>(reinterpret_cast<std::byte*>(&record) + offset);
}

// The same arithmetic for read-only records, which write_columns uses since `get` returns a const
// Record&.
template <class T, class Record>
const T& same_field(const Record& record, const Record& probe, const T& field) {
    const std::ptrdiff_t offset =
        reinterpret_cast<const std::byte*>(&field) - reinterpret_cast<const std::byte*>(&probe);
    return *reinterpret_cast<const T*>(reinterpret_cast<const std::byte*>(&record) + offset);
}

// Writes one dataset per field of Record with one value per element of `records`, walking
// `records` once per field; `get` maps an element to its Record, so a projection's synapse tuples
// can be passed without copying the records out.
template <class Record, class Records, class Get>
void write_columns(hid_t group, const Records& records, Get&& get) {
    // A default-constructed record that only provides field addresses for same_field; its own
    // values are never written.
    const Record probe{};
    visit_fields(probe, [&](const char* name, const auto& field) {
        using T = std::remove_cvref_t<decltype(field)>;
        // Only std::vector<uint64_t> fields are lists; every other field must be a scalar that
        // Stored and native_type accept, or native_type's static_assert stops compilation.
        if constexpr (std::is_same_v<T, std::vector<uint64_t>>) {
            // A list per record: all lists one after another, and each one's length.
            std::vector<uint64_t> values;
            std::vector<uint64_t> counts;
            for (const auto& element : records) {
                const auto& list = same_field(get(element), probe, field);
                values.insert(values.end(), list.begin(), list.end());
                // Example: lists {3, 4}, {} and {5} store values 3, 4, 5 and counts 2, 0, 1.
                counts.push_back(list.size());
            }
            write_dataset(group, name, values);
            write_dataset(group, name + std::string(count_suffix), counts);
        } else {
            std::vector<Stored<T>> column;
            column.reserve(records.size());
            for (const auto& element : records) {
                // bools become 0 or 1 and enumerations their underlying integer; read_columns
                // casts them back.
                column.push_back(static_cast<Stored<T>>(same_field(get(element), probe, field)));
            }
            write_dataset(group, name, column);
        }
    });
}

// Reverses write_columns: builds `count` default records and fills each field from its dataset,
// which must hold exactly `count` values, or for a list exactly `count` lengths.
template <class Record>
std::vector<Record> read_columns(hid_t group, size_t count) {
    std::vector<Record> records(count);
    const Record probe{};
    visit_fields(probe, [&](const char* name, const auto& field) {
        using T = std::remove_cvref_t<decltype(field)>;
        if constexpr (std::is_same_v<T, std::vector<uint64_t>>) {
            const auto counts =
                read_dataset<uint64_t>(group, name + std::string(count_suffix), count);
            // Example: lengths 2, 0, 1 give a total of 3, and the values dataset must then hold
            // exactly 3 entries.
            uint64_t total = 0;
            for (const uint64_t length : counts) {
                // Testing length against the room left, rather than total + length against the
                // limit, keeps the comparison itself from overflowing and caps the total at
                // max_dataset_size.
                if (length > max_dataset_size - total) {
                    throw Hdf5Error(fmt::format("dataset \"{}{}\" sums beyond {}", name,
                                                count_suffix, max_dataset_size));
                }
                total += length;
            }
            // read_dataset throws unless this dataset holds exactly `total` values, which keeps
            // every slice below inside `values`.
            const auto values = read_dataset<uint64_t>(group, name, total);
            auto next = values.begin();
            for (size_t i = 0; i < count; ++i) {
                auto& list = same_field(records[i], probe, field);
                // Lists are cut in record order: with counts 2, 0, 1 record 0 takes values[0..2),
                // record 1 none and record 2 values[2..3).
                list.assign(next, next + static_cast<std::ptrdiff_t>(counts[i]));
                next += static_cast<std::ptrdiff_t>(counts[i]);
            }
        } else {
            const auto column = read_dataset<Stored<T>>(group, name, count);
            for (size_t i = 0; i < count; ++i) {
                // The cast reverses Stored; for a bool field any nonzero byte reads as true.
                same_field(records[i], probe, field) = static_cast<T>(column[i]);
            }
        }
    });
    return records;
}

// The names of the datasets that write_columns stores for Record, in no particular order.
template <class Record>
std::unordered_set<std::string> dataset_names() {
    // Used only to recognise members of group "0", so order does not matter.
    std::unordered_set<std::string> names;
    const Record probe{};
    visit_fields(probe, [&](const char* name, const auto& field) {
        names.insert(name);
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, std::vector<uint64_t>>) {
            // A list field adds both its values dataset and its lengths dataset, as write_columns
            // stores both.
            names.insert(name + std::string(count_suffix));
        }
    });
    return names;
}

// A group "0" with a dataset that its model lacks was written for another model (or by another
// writer): loading it as this model would drop that stored state without a word.
template <class Record>
void check_no_other_datasets(hid_t attributes, const std::string& path,
                             const std::string& model_template) {
    const auto expected = dataset_names<Record>();
    // Only extra members are refused here; a missing dataset fails later, when read_columns reads
    // it.
    for (const std::string& name : member_names(attributes)) {
        if (!expected.contains(name)) {
            throw Hdf5Error(
                fmt::format("group \"{}\" holds \"{}\" where model \"{}\" has no dataset", path,
                            name, model_template));
        }
    }
}

// Expands a tuple of names into a vector in tuple order; write_types and with_model index the
// result by variant alternative, so the tuple must list the alternatives in variant order.
template <class Names>
std::vector<std::string> names_of(const Names& names) {
    return std::apply([](const auto&... name) { return std::vector<std::string>{name...}; }, names);
}

// The "io_type" tag, when an entity carries one of the tag's type.
std::optional<core::tags::IOType> io_type_of(core::TagMap tags) {
    // An empty map is answered without a lookup; a value of any other type, an empty std::any
    // included, counts as no tag.
    if (tags.empty()) return std::nullopt;
    const std::any& value = tags.get_tag(core::tags::io_type_tag);
    if (value.type() != typeid(core::tags::IOType)) return std::nullopt;
    return std::any_cast<core::tags::IOType>(value);
}

// Written only when the tag is present, and read_io_type sets the tag only when the attribute
// exists, so an untagged entity stays untagged across a save and load.
void write_io_type(hid_t group, const core::TagMap& tags) {
    if (const auto io_type = io_type_of(tags)) {
        write_integer_attribute(group, "io_type", {static_cast<uint32_t>(*io_type)});
    }
}

template <class Entity>
void read_io_type(hid_t group, Entity& entity) {
    if (has_attribute(group, "io_type")) {
        const uint32_t value = read_integer_attribute(group, "io_type");
        // Values from 0 up to hidden are cast directly; anything above hidden is refused rather
        // than cast.
        if (value > static_cast<uint32_t>(core::tags::IOType::hidden)) {
            throw Hdf5Error(fmt::format("attribute \"io_type\" holds {}, not 0, 1 or 2", value));
        }
        entity.get_tags()[core::tags::io_type_tag] = static_cast<core::tags::IOType>(value);
    }
}

// The constant type id or group id of every row of one entity.
std::vector<int64_t> repeated(int64_t value, size_t count) {
    return std::vector<int64_t>(count, value);
}

// Yields 0, 1, ..., count - 1, the group index of each row.
std::vector<int64_t> positions(size_t count) {
    std::vector<int64_t> values(count);
    std::iota(values.begin(), values.end(), 0);
    return values;
}

// The whole text must be one UID: a failed extraction or any character left over, such as a
// trailing space and word, gives nullopt.
std::optional<core::UID> uid_of(const std::string& text) {
    std::istringstream stream(text);
    core::UID uid(false);
    stream >> uid;
    if (!stream || stream.peek() != std::char_traits<char>::eof()) return std::nullopt;
    return uid;
}

// Throws Hdf5Error, which the catch blocks in load_network rethrow with the file's path.
core::UID parse_uid(const std::string& text) {
    const auto uid = uid_of(text);
    if (!uid) throw Hdf5Error(fmt::format("\"{}\" is not a UID", text));
    return *uid;
}

// The message reads: cannot <action> network file "<path>": <reason>.
[[noreturn]] void fail(const fs::path& file, const std::string& reason, const char* action) {
    throw std::runtime_error(
        fmt::format("cannot {} network file \"{}\": {}", action, file.string(), reason));
}

// One group per population, named by its UID, in network order; the position is the node_type_id
// and matches the row that write_types writes for the same population, since both walk the
// populations in the same order.
void write_nodes(const Network& network, const fs::path& file) {
    const Hdf5Handle nodes_h5 = create_file(file.string());
    // The root also carries the network's UID, which load_network needs before it can build the
    // Network.
    write_integer_attribute(nodes_h5.id(), "magic", {0x0A7A});
    write_integer_attribute(nodes_h5.id(), "version", {0, 1});
    write_string_attribute(nodes_h5.id(), ".", "ryn_network_uid", std::string(network.get_uid()));
    const Hdf5Handle nodes = create_group(nodes_h5.id(), "nodes");
    int64_t type_id = 0;
    for (auto it = network.begin_populations(); it != network.end_populations(); ++it, ++type_id) {
        std::visit(
            [&](const auto& population) {
                using Record = typename std::decay_t<decltype(population)>::NeuronParameters;
                const Hdf5Handle group =
                    create_group(nodes.id(), std::string(population.get_uid()));
                // Group id 0 and the row number as group index for every node, so node i's values
                // are row i of group "0"; check_type_and_group_columns demands exactly this when
                // loading.
                write_dataset(group.id(), "node_type_id", repeated(type_id, population.size()));
                write_dataset(group.id(), "node_group_id", repeated(0, population.size()));
                write_dataset(group.id(), "node_group_index", positions(population.size()));
                write_io_type(group.id(), population.get_tags());
                const Hdf5Handle attributes = create_group(group.id(), "0");
                write_columns<Record>(attributes.id(), population.get_neurons_parameters(),
                                      [](const Record& record) -> const Record& { return record; });
            },
            *it);
    }
}

// Same layout as write_nodes with projections in place of populations, plus each edge's source and
// target node ids.
void write_edges(const Network& network, const fs::path& file) {
    const Hdf5Handle edges_h5 = create_file(file.string());
    write_integer_attribute(edges_h5.id(), "magic", {0x0A7A});
    write_integer_attribute(edges_h5.id(), "version", {0, 1});
    const Hdf5Handle edges = create_group(edges_h5.id(), "edges");
    int64_t type_id = 0;
    for (auto it = network.begin_projections(); it != network.end_projections(); ++it, ++type_id) {
        std::visit(
            [&](const auto& projection) {
                using Synapse = typename std::decay_t<decltype(projection)>::Synapse;
                using Record = std::tuple_element_t<0, Synapse>;
                const Hdf5Handle group =
                    create_group(edges.id(), std::string(projection.get_uid()));
                // Element 1 of each synapse tuple is the source node, element 2 the target and
                // element 0 the record; read_edges builds the tuples in the same order.
                std::vector<uint64_t> sources, targets;
                for (const Synapse& synapse : projection) {
                    sources.push_back(std::get<1>(synapse));
                    targets.push_back(std::get<2>(synapse));
                }
                write_dataset(group.id(), "source_node_id", sources);
                write_dataset(group.id(), "target_node_id", targets);
                // The populations' UIDs go in attributes on the id datasets themselves, which is
                // where read_edges reads them back from.
                write_string_attribute(group.id(), "source_node_id", "node_population",
                                       std::string(projection.get_presynaptic()));
                write_string_attribute(group.id(), "target_node_id", "node_population",
                                       std::string(projection.get_postsynaptic()));
                write_dataset(group.id(), "edge_type_id", repeated(type_id, projection.size()));
                write_dataset(group.id(), "edge_group_id", repeated(0, projection.size()));
                write_dataset(group.id(), "edge_group_index", positions(projection.size()));
                // Stored as 1 or 0; on loading only 0 unlocks the weights.
                write_integer_attribute(group.id(), "weights_locked",
                                        {projection.is_locked() ? 1u : 0u});
                write_io_type(group.id(), projection.get_tags());
                const Hdf5Handle attributes = create_group(group.id(), "0");
                // The getter picks the record out of each synapse tuple, so write_columns can
                // iterate the projection directly.
                write_columns<Record>(
                    attributes.id(), projection,
                    [](const Synapse& synapse) -> const Record& { return std::get<0>(synapse); });
            },
            *it);
    }
}

// Walks populations and projections in the same order as write_nodes and write_edges, so the row
// with id n names the entity whose groups carry type id n.
void write_types(const Network& network, const fs::path& node_types, const fs::path& edge_types) {
    const auto neuron_names = names_of(neuron_traits::neurons_names);
    const auto synapse_names = names_of(synapse_traits::synapses_names);
    std::ofstream nodes(node_types);
    nodes << fmt::format("{}\n", fmt::join(node_types_table.columns, " "));
    size_t id = 0;
    for (auto it = network.begin_populations(); it != network.end_populations(); ++it, ++id) {
        // Indexed by the variant's active alternative, giving the model name that with_model maps
        // back to the same alternative on loading.
        nodes << id << ' ' << point_neuron_type << ' ' << model_prefix << neuron_names[it->index()]
              << ' ' << std::visit([](const auto& p) { return std::string(p.get_uid()); }, *it)
              << '\n';
    }
    // Closing flushes the buffer first, so a write error that only shows on flushing still reaches
    // the check.
    nodes.close();
    if (!nodes) fail(node_types, "cannot write the file", "write");
    std::ofstream edges(edge_types);
    edges << fmt::format("{}\n", fmt::join(edge_types_table.columns, " "));
    id = 0;
    for (auto it = network.begin_projections(); it != network.end_projections(); ++it, ++id) {
        edges << id << ' ' << model_prefix << synapse_names[it->index()] << ' '
              << std::visit([](const auto& p) { return std::string(p.get_uid()); }, *it) << '\n';
    }
    edges.close();
    if (!edges) fail(edge_types, "cannot write the file", "write");
}

// Refuses a type table value other than the writer's, naming its column and its row (the
// first row after the header is row 1).
[[noreturn]] void fail_value(const fs::path& file, const TypeTable& table,
                             const std::vector<std::string>& row, size_t row_number, size_t column,
                             const std::string& expected) {
    fail(file,
         fmt::format("column \"{}\" of row {} holds \"{}\" where {} is expected",
                     table.columns[column], row_number, row[column], expected),
         "read");
}

// The loaded network takes the model from the row and the UID from its text, so a value the
// writer never writes (another model type, another spelling of a UID) would load unnoticed.
void check_written_values(const fs::path& file, const TypeTable& table,
                          const std::vector<std::string>& row, size_t row_number) {
    // Only tables with a model_type column check it here; model_template is checked later, when
    // with_model looks it up.
    if (table.model_type_column && row[*table.model_type_column] != point_neuron_type) {
        fail_value(file, table, row, row_number, *table.model_type_column,
                   fmt::format("\"{}\"", point_neuron_type));
    }
    const std::string& text = row[table.uid_column];
    const auto uid = uid_of(text);
    if (!uid) fail_value(file, table, row, row_number, table.uid_column, "a UID");
    // The parsed UID must print back as the same text, so another spelling of the same UID is
    // refused, with the expected spelling in the message.
    if (std::string(*uid) != text) {
        fail_value(file, table, row, row_number, table.uid_column,
                   fmt::format("\"{}\"", std::string(*uid)));
    }
}

// The rows of a type table, each checked to have the header's columns, ids 0, 1, 2 ... and the
// writer's values.
std::vector<std::vector<std::string>> read_types(const fs::path& file, const TypeTable& table) {
    const std::vector<std::string>& columns = table.columns;
    std::ifstream stream(file);
    // A missing file fails here before any line is read.
    if (!stream) fail(file, "cannot open the file", "read");
    // Splits on any whitespace, so runs of spaces or tabs between columns are accepted and no
    // value can hold a space.
    const auto split = [](const std::string& line) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) fields.push_back(word);
        return fields;
    };
    std::string line;
    // A missing or different header fails, an empty file included.
    if (!std::getline(stream, line) || split(line) != columns) {
        fail(file, fmt::format("the header is not \"{}\"", fmt::join(columns, " ")), "read");
    }
    std::vector<std::vector<std::string>> rows;
    while (std::getline(stream, line)) {
        // Blank or whitespace-only lines are skipped and do not count as rows.
        if (split(line).empty()) continue;
        rows.push_back(split(line));
        // Row ids must run 0, 1, 2 ... in file order with no gap, because a row's position is used
        // as its type id; the third row, for example, must start with "2".
        if (rows.back().size() != columns.size() ||
            rows.back()[0] != std::to_string(rows.size() - 1)) {
            fail(file,
                 fmt::format("row {} is not \"{} ...\" with {} columns", rows.size(),
                             rows.size() - 1, columns.size()),
                 "read");
        }
        // rows.size() is the row's 1-based number, the one fail_value reports.
        check_written_values(file, table, rows.back(), rows.size());
    }
    return rows;
}

// Calls f with std::in_place_index<I> for the alternative whose model is named `model_template`.
template <class Variant, class Names, class Function>
void with_model(const std::string& model_template, const Names& names, Function&& f) {
    // The names are rebuilt on each call and compared one by one, so the first matching name wins.
    const auto all = names_of(names);
    for (size_t i = 0; i < all.size(); ++i) {
        if (model_template == model_prefix + all[i]) {
            // mp_with_index turns the runtime index i into a compile-time constant whose ::value
            // is i and passes it to f, so f can name the variant alternative; with the prefix plus
            // the second name as template, f gets 1.
            boost::mp11::mp_with_index<std::variant_size_v<Variant>>(i, f);
            return;
        }
    }
    // Reached by a template without the prefix or with a name no model has.
    throw Hdf5Error(fmt::format("unknown model \"{}\"", model_template));
}

// A population or projection that no row of its type table names would be left out of the
// network without a word; a row whose entity is missing fails when the entity is opened.
void check_every_member_has_row(hid_t entities, const std::string& path,
                                const std::vector<std::vector<std::string>>& types,
                                size_t uid_column, const char* table) {
    // The views point into `types`, which outlives the set.
    std::unordered_set<std::string_view> named;
    named.reserve(types.size());
    for (const auto& type : types) named.insert(type[uid_column]);
    // member_names lists every link, so a stray dataset or group directly under /nodes or /edges
    // fails here too.
    for (const std::string& name : member_names(entities)) {
        if (!named.contains(name)) {
            throw Hdf5Error(fmt::format("group \"{}/{}\" has no row in \"{}\"", path, name, table));
        }
    }
}

// Refuses a dataset of ids or indexes unless each row holds `expected(row)`, what the writer
// stores there, since the reader assumes those values rather than following them.
template <class T, class Expected>
void check_column(hid_t group, const std::string& path, const std::string& name, size_t count,
                  Expected&& expected) {
    // read_dataset throws first when the dataset's length is not `count`.
    const auto values = read_dataset<T>(group, name, count);
    for (size_t row = 0; row < count; ++row) {
        if (values[row] != expected(row)) {
            throw Hdf5Error(fmt::format("dataset \"{}/{}\" holds {} at row {} where {} is expected",
                                        path, name, values[row], row, expected(row)));
        }
    }
}

// The reader takes the attributes of node or edge `i` from row `i` of group "0", and its model
// from the type table row that names its population or projection, so the columns must say so.
void check_type_and_group_columns(hid_t group, const std::string& path, const std::string& kind,
                                  size_t type_id, size_t count) {
    // Example: for the table's third row, type id 2, every _type_id must be 2, every _group_id 0,
    // and _group_index must run 0, 1, 2 ...
    const auto type = static_cast<int64_t>(type_id);
    check_column<int64_t>(group, path, kind + "_type_id", count, [type](size_t) { return type; });
    check_column<int64_t>(group, path, kind + "_group_id", count,
                          [](size_t) { return int64_t{0}; });
    check_column<int64_t>(group, path, kind + "_group_index", count,
                          [](size_t row) { return static_cast<int64_t>(row); });
}

void read_nodes(Network& network, hid_t nodes_h5,
                const std::vector<std::vector<std::string>>& types) {
    // Populations are added in table row order, so the loaded order matches the saved one and with
    // it the type ids.
    const Hdf5Handle nodes = open_group(nodes_h5, "nodes");
    check_every_member_has_row(nodes.id(), "/nodes", types, 3, node_types_file);
    for (size_t type_id = 0; type_id < types.size(); ++type_id) {
        const auto& type = types[type_id];
        const Hdf5Handle group = open_group(nodes.id(), type[3]);
        // The node count comes from node_type_id and fixes the length every other dataset of the
        // group must have.
        const size_t count = dataset_size(group.id(), "node_type_id", H5T_NATIVE_INT64);
        const std::string path = "/nodes/" + type[3];
        check_type_and_group_columns(group.id(), path, "node", type_id, count);
        // The writer leaves node ids implicit, equal to the rows that edges name, so a "node_id"
        // column, which other tools would follow, must hold just those rows.
        if (has_member(group.id(), "node_id")) {
            check_column<uint64_t>(group.id(), path, "node_id", count,
                                   [](size_t row) { return static_cast<uint64_t>(row); });
        }
        const Hdf5Handle attributes = open_group(group.id(), "0");
        with_model<core::AllPopulationsVariant>(
            type[2], neuron_traits::neurons_names, [&](auto index) {
                using Population =
                    std::variant_alternative_t<decltype(index)::value, core::AllPopulationsVariant>;
                using Record = typename Population::NeuronParameters;
                check_no_other_datasets<Record>(attributes.id(), path + "/0", type[2]);
                // Built from the row's UID; set_neurons_parameters then supplies the `count`
                // records read from group "0".
                Population population(
                    parse_uid(type[3]), [](size_t) { return std::optional<Record>(); }, 0);
                population.set_neurons_parameters(read_columns<Record>(attributes.id(), count));
                // io_type is read from the population's group, not from group "0", matching where
                // write_io_type put it.
                read_io_type(group.id(), population);
                network.add_population(std::move(population));
            });
    }
}

void read_edges(Network& network, hid_t edges_h5,
                const std::vector<std::vector<std::string>>& types) {
    const Hdf5Handle edges = open_group(edges_h5, "edges");
    check_every_member_has_row(edges.id(), "/edges", types, 2, edge_types_file);
    for (size_t type_id = 0; type_id < types.size(); ++type_id) {
        const auto& type = types[type_id];
        const Hdf5Handle group = open_group(edges.id(), type[2]);
        // The edge count comes from source_node_id; every other dataset of the group must match
        // it.
        const size_t count = dataset_size(group.id(), "source_node_id", H5T_NATIVE_UINT64);
        const std::string path = "/edges/" + type[2];
        check_type_and_group_columns(group.id(), path, "edge", type_id, count);
        const auto sources = read_dataset<uint64_t>(group.id(), "source_node_id", count);
        const auto targets = read_dataset<uint64_t>(group.id(), "target_node_id", count);
        // parse_uid refuses attribute text that is not a UID in its whole length.
        const core::UID presynaptic =
            parse_uid(read_string_attribute(group.id(), "source_node_id", "node_population"));
        const core::UID postsynaptic =
            parse_uid(read_string_attribute(group.id(), "target_node_id", "node_population"));
        const Hdf5Handle attributes = open_group(group.id(), "0");
        with_model<core::AllProjectionsVariant>(
            type[1], synapse_traits::synapses_names, [&](auto index) {
                using Projection =
                    std::variant_alternative_t<decltype(index)::value, core::AllProjectionsVariant>;
                using Synapse = typename Projection::Synapse;
                using Record = std::tuple_element_t<0, Synapse>;
                check_no_other_datasets<Record>(attributes.id(), path + "/0", type[1]);
                // Records are read before the projection is built, and the generator below moves
                // record i into synapse i, so each record is used once.
                std::vector<Record> records = read_columns<Record>(attributes.id(), count);
                Projection projection(parse_uid(type[2]), presynaptic, postsynaptic);
                projection.add_synapses(
                    [&](size_t i) {
                        return std::optional<Synapse>(std::in_place, std::move(records[i]),
                                                      sources[i], targets[i]);
                    },
                    count);
                // Any nonzero value leaves the weights as the constructor set them; only 0 unlocks
                // them.
                if (read_integer_attribute(group.id(), "weights_locked") == 0) {
                    projection.unlock_weights();
                }
                read_io_type(group.id(), projection);
                network.add_projection(std::move(projection));
            });
    }
}

}  // namespace

void save_network(const Network& network, const fs::path& path) {
    std::error_code status;
    // An existing directory is not an error, so saving into one overwrites the four files; a path
    // that exists as something else fails the is_directory check.
    fs::create_directories(path, status);
    if (status || !fs::is_directory(path)) {
        throw std::runtime_error(fmt::format("cannot write network files to \"{}\": {}",
                                             path.string(),
                                             status ? status.message() : "not a directory"));
    }
    // Lasts through both HDF5 writes, so the library prints nothing and failures arrive as
    // Hdf5Error.
    const Hdf5Quiet quiet;
    for (const auto& [file, write] :
         {std::pair{path / nodes_file, &write_nodes}, std::pair{path / edges_file, &write_edges}}) {
        // Only Hdf5Error is rethrown with the file's path; any other exception passes through
        // unchanged.
        try {
            write(network, file);
        } catch (const Hdf5Error& error) {
            fail(file, error.what(), "write");
        }
    }
    // The type tables are written last, only after both HDF5 files were written without an
    // exception.
    write_types(network, path / node_types_file, path / edge_types_file);
}

Network load_network(const fs::path& path) {
    // Both tables are read and checked before any HDF5 file is opened, so a bad table fails
    // without touching the HDF5 files.
    const auto node_types = read_types(path / node_types_file, node_types_table);
    const auto edge_types = read_types(path / edge_types_file, edge_types_table);
    const Hdf5Quiet quiet;
    const fs::path nodes_path = path / nodes_file;
    const fs::path edges_path = path / edges_file;
    // Held in an optional because the UID is known only once the nodes file is open; if that block
    // throws, fail rethrows, so the edges block always finds the network set.
    std::optional<Network> network;
    try {
        const Hdf5Handle nodes_h5 = open_file(nodes_path.string());
        network.emplace(parse_uid(read_string_attribute(nodes_h5.id(), ".", "ryn_network_uid")));
        read_nodes(*network, nodes_h5.id(), node_types);
    } catch (const std::exception& error) {
        fail(nodes_path, error.what(), "read");
    }
    try {
        const Hdf5Handle edges_h5 = open_file(edges_path.string());
        read_edges(*network, edges_h5.id(), edge_types);
    } catch (const std::exception& error) {
        fail(edges_path, error.what(), "read");
    }
    return std::move(*network);
}

}  // namespace ryn::framework::sonata
