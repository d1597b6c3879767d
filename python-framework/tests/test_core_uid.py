import gc
import uuid
import weakref

import pytest

import _ryn_python_framework_core as core

UID = core.UID
NIL_TEXT = "00000000-0000-0000-0000-000000000000"
COUNTING = bytes(range(16))


def expected_hash(data):
    """The identifier hash, spelled out: seed ^= (seed << 6) + byte + (seed >> 2) + 0x9e3779b9."""
    seed = 0
    for byte in data:
        seed ^= ((seed << 6) + byte + (seed >> 2) + 0x9E3779B9) & 0xFFFFFFFFFFFFFFFF
    return seed


def uid_of(data):
    return UID(uuid.UUID(bytes=bytes(data)))


def test_docstrings():
    assert UID.__doc__ == "The UID class is a definition of unique identifiers for entities."
    assert core.uuid.__doc__ == "Boost UUID."
    assert core.uuid_variant_type.__doc__ == "UUID variant type."
    assert core.uid_hash.__doc__ == "UID hash functor type."
    assert core.continuously_uid_generator.__doc__ == "UID generator for entities."
    assert vars(UID)["tag"].__doc__ == "UID value."
    for name, doc in [("size", "Define UUID size in bytes."), ("is_nil", "Define if UUID is empty."),
                      ("variant", "Define UID format variant.")]:
        assert vars(core.uuid)[name].__doc__ == doc
    for method, doc in [(UID.__bool__, "Check if UID is valid."),
                        (UID.__lt__, "Check if the current UID is less than the specified UID."),
                        (UID.__eq__, "Check if two UIDs are the same."),
                        (UID.__ne__, "Check if two UIDs are different."),
                        (UID.__hash__, "Get UID hash value."),
                        (core.uid_hash.__call__, "Get a hash value of the specified UID.")]:
        assert doc in method.__doc__


@pytest.mark.parametrize("make", [UID, lambda: UID(True), lambda: UID(random=True)])
def test_random_identifiers(make):
    first, second = make(), make()
    assert first != second and bool(first) and bool(second)
    for text in (str(first), str(second)):
        assert len(text) == 36 and text[14] == "4" and text[19] in "89ab"
        assert uuid.UUID(text).version == 4
    assert first.tag.variant == core.uuid_variant_type.RFC_4122


@pytest.mark.parametrize("make", [lambda: UID(False), lambda: UID(random=False),
                                  lambda: UID(bytes(16)), lambda: UID(core.uuid())])
def test_nil_identifiers(make):
    nil = make()
    assert not nil
    assert str(nil) == NIL_TEXT
    assert nil.tag.is_nil and nil.tag.size == 16


def test_text_and_round_trip_with_standard_uuid():
    standard = uuid.uuid4()
    uid = UID(standard)
    assert str(uid) == str(standard)
    assert uuid.UUID(str(uid)) == standard
    assert UID(COUNTING).__str__() == "00010203-0405-0607-0809-0a0b0c0d0e0f"
    assert str(uid_of(COUNTING)) == str(UID(COUNTING))


def test_copies_and_equal_standard_objects_are_equal_with_equal_hashes():
    standard = uuid.uuid4()
    first, second = UID(standard), UID(uuid.UUID(str(standard)))
    assert first == second and not first != second
    assert hash(first) == hash(second)
    copy = UID(first)
    assert copy == first and hash(copy) == hash(first)
    assert UID(first.tag) == first
    assert first == standard and UID() != standard
    assert {first: 1}[second] == 1


@pytest.mark.parametrize("data", [bytes(16), COUNTING, b"\xff" * 16, bytes(range(200, 216))])
def test_hash_is_the_byte_formula(data):
    uid = uid_of(data)
    assert uid.__hash__() == expected_hash(data)
    assert core.uid_hash()(uid) == uid.__hash__()


def test_hash_known_values():
    assert UID(False).__hash__() == 0xF3B95195C79F012F
    assert UID(COUNTING).__hash__() == 0xD22761CA754981B7


def test_ordering_is_reversed_byte_order():
    low, high = uid_of(b"\x01" + bytes(15)), uid_of(b"\x02" + bytes(15))
    assert high < low and not low < high
    assert low > high and not high > low
    assert not low < uid_of(b"\x01" + bytes(15))
    nil, counting = UID(False), UID(COUNTING)
    assert counting < nil and not nil < counting
    assert sorted([nil, counting, high, low]) == [high, low, counting, nil]
    with pytest.raises(TypeError):
        low <= high


@pytest.mark.parametrize("byte8, variant", [
    (0x00, "NCS"), (0x7F, "NCS"), (0x80, "RFC_4122"), (0xBF, "RFC_4122"),
    (0xC0, "MICROSOFT"), (0xDF, "MICROSOFT"), (0xE0, "FUTURE"), (0xFF, "FUTURE"),
])
def test_uuid_variant(byte8, variant):
    data = bytearray(16)
    data[8] = byte8
    assert UID(bytes(data)).tag.variant == getattr(core.uuid_variant_type, variant)


def test_variant_enumeration():
    members = [(name, int(member)) for name, member in core.uuid_variant_type.names.items()]
    assert members == [("NCS", 0), ("RFC_4122", 1), ("MICROSOFT", 2), ("FUTURE", 3)]
    assert not hasattr(core, "NCS")


def test_uuid_properties_are_read_only():
    value = core.uuid()
    for name in ("size", "is_nil", "variant"):
        with pytest.raises(AttributeError):
            setattr(value, name, getattr(value, name))
    with pytest.raises(AttributeError):
        UID().tag = core.uuid()


def test_tag_refers_into_its_identifier_and_keeps_it_alive():
    uid = UID()
    owner = weakref.ref(uid)
    tag = uid.tag
    del uid
    gc.collect()
    assert owner() is not None and not tag.is_nil
    del tag
    gc.collect()
    assert owner() is None


class StandardSubclass(uuid.UUID):
    pass


class ShortBytes(uuid.UUID):
    @property
    def bytes(self):
        return b"\x01" * 15


class LongBytes(uuid.UUID):
    @property
    def bytes(self):
        return b"\x01" * 17


class TextBytes(uuid.UUID):
    @property
    def bytes(self):
        return "x" * 16


def test_subclass_of_standard_uuid_converts_by_its_bytes():
    value = StandardSubclass(bytes=COUNTING)
    assert UID(value) == UID(COUNTING)


@pytest.mark.parametrize("value", [ShortBytes(int=1), LongBytes(int=1), TextBytes(int=1)])
def test_standard_uuid_with_bytes_not_of_sixteen_is_refused(value):
    with pytest.raises(TypeError):
        UID(value)


@pytest.mark.parametrize("argument", [b"\x00" * 15, b"\x00" * 17, bytearray(16),
                                      str(uuid.uuid4()), 1.0, [0] * 16, object()])
def test_constructor_refuses_other_arguments(argument):
    with pytest.raises(TypeError):
        UID(argument)


def test_operators_with_other_arguments_fall_back_to_python():
    uid = UID()
    assert not uid == 5 and uid != 5
    with pytest.raises(TypeError):
        uid < "x"


def test_generator_class_has_no_operations():
    generator = core.continuously_uid_generator()
    assert [name for name in vars(core.continuously_uid_generator)
            if not name.startswith("__")] == []
    assert generator is not None
