"""An independent reader and writer of message envelopes, on Python code that flatc generates
from the same schema. The test drives it through one-line texts:

  spike sender=<32 hex> time=<n> indexes=<i,i,...>
  impact sender=<hex> time=<n> pre=<hex> post=<hex> forcing=<absent|false|true>
         impacts=<connection/value bits/output type/pre/post;...>

Usage: envelope_peer.py <generated python dir> <jobs file>, one job a line, one output line a job
(starting the interpreter takes most of the time, so a test hands over all its jobs at once):

  decode <envelope file>                  prints the text of the envelope
  encode <envelope file> <tag|-> <text>   writes the envelope of the text, tagged by the
                                          message kind unless a union tag is given; prints "ok"
"""
import struct
import sys

sys.path.insert(0, sys.argv[1])

import flatbuffers  # noqa: E402
from ryn.core.messaging.marshal import Message, MessageEnvelope, MessageHeader  # noqa: E402
from ryn.core.messaging.marshal import SpikeMessage, SynapticImpact  # noqa: E402
from ryn.core.messaging.marshal import SynapticImpactMessage, UID  # noqa: E402

IS_FORCING_SLOT = 10


def uid_text(uid):
    return bytes(uid.Data()).hex()


def float_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def bits_float(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def decode(buf):
    envelope = MessageEnvelope.MessageEnvelope.GetRootAs(buf, 0)
    tag = envelope.MessageType()
    table = envelope.Message()
    if tag == Message.Message.SpikeMessage:
        message = SpikeMessage.SpikeMessage()
        message.Init(table.Bytes, table.Pos)
        header = message.Header()
        indexes = [message.NeuronIndexes(i) for i in range(message.NeuronIndexesLength())]
        vector = "none" if message.NeuronIndexesIsNone() else "present"
        return (f"spike sender={uid_text(header.SenderUid(UID.UID()))} time={header.SendTime()} "
                f"indexes={','.join(map(str, indexes))} vector={vector}")
    if tag == Message.Message.SynapticImpactMessage:
        message = SynapticImpactMessage.SynapticImpactMessage()
        message.Init(table.Bytes, table.Pos)
        header = message.Header()
        if message._tab.Offset(IS_FORCING_SLOT) == 0:
            forcing = "absent"
        else:
            forcing = "true" if message.IsForcing() else "false"
        impacts = []
        for i in range(message.ImpactsLength()):
            impact = message.Impacts(i)
            impacts.append(f"{impact.ConnectionIndex()}/{float_bits(impact.ImpactValue())}/"
                           f"{impact.OutputType()}/{impact.PresynapticNeuronIndex()}/"
                           f"{impact.PostsynapticNeuronIndex()}")
        vector = "none" if message.ImpactsIsNone() else "present"
        return (f"impact sender={uid_text(header.SenderUid(UID.UID()))} time={header.SendTime()} "
                f"pre={uid_text(message.PresynapticPopulationUid())} "
                f"post={uid_text(message.PostsynapticPopulationUid())} forcing={forcing} "
                f"impacts={';'.join(impacts)} vector={vector}")
    return f"unknown tag={tag}"


def fields(text):
    kind, *pairs = text.split(" ")
    return kind, dict(pair.split("=", 1) for pair in pairs)


def encode(text, tag=None):
    kind, values = fields(text)
    sender = bytes.fromhex(values["sender"])
    time = int(values["time"])
    builder = flatbuffers.Builder(1024)
    if kind == "spike":
        indexes = [int(i) for i in values["indexes"].split(",") if i]
        SpikeMessage.StartNeuronIndexesVector(builder, len(indexes))
        for index in reversed(indexes):
            builder.PrependUint32(index)
        vector = builder.EndVector()
        SpikeMessage.Start(builder)
        SpikeMessage.AddHeader(builder, MessageHeader.CreateMessageHeader(builder, sender, time))
        SpikeMessage.AddNeuronIndexes(builder, vector)
        message = SpikeMessage.End(builder)
        default_tag = Message.Message.SpikeMessage
    else:
        impacts = [[int(v) for v in item.split("/")] for item in values["impacts"].split(";") if item]
        SynapticImpactMessage.StartImpactsVector(builder, len(impacts))
        for connection, value_bits, output_type, pre, post in reversed(impacts):
            SynapticImpact.CreateSynapticImpact(builder, connection, bits_float(value_bits),
                                                output_type, pre, post)
        vector = builder.EndVector()
        SynapticImpactMessage.Start(builder)
        SynapticImpactMessage.AddHeader(builder,
                                        MessageHeader.CreateMessageHeader(builder, sender, time))
        SynapticImpactMessage.AddPresynapticPopulationUid(
            builder, UID.CreateUID(builder, bytes.fromhex(values["pre"])))
        SynapticImpactMessage.AddPostsynapticPopulationUid(
            builder, UID.CreateUID(builder, bytes.fromhex(values["post"])))
        if values["forcing"] != "absent":
            # A default of None stores the flag even when it is false.
            builder.PrependBoolSlot(3, values["forcing"] == "true", None)
        SynapticImpactMessage.AddImpacts(builder, vector)
        message = SynapticImpactMessage.End(builder)
        default_tag = Message.Message.SynapticImpactMessage
    MessageEnvelope.Start(builder)
    MessageEnvelope.AddMessageType(builder, default_tag if tag is None else tag)
    MessageEnvelope.AddMessage(builder, message)
    builder.Finish(MessageEnvelope.End(builder))
    return bytes(builder.Output())


def main():
    with open(sys.argv[2]) as jobs:
        for job in jobs.read().splitlines():
            command, path, arguments = (job.split(" ", 2) + [""])[:3]
            if command == "decode":
                with open(path, "rb") as envelope:
                    print(decode(bytearray(envelope.read())))
            elif command == "encode":
                tag, text = arguments.split(" ", 1)
                with open(path, "wb") as envelope:
                    envelope.write(encode(text, None if tag == "-" else int(tag)))
                print("ok")
            else:
                sys.exit(f"unknown job {job}")


if __name__ == "__main__":
    main()
