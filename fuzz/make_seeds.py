#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets: small, valid messages that
show the fuzzer every value tag and every registered collection class."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def long_int(v): return struct.pack('<i', v)
def word(v): return struct.pack('<H', v)
def string(s):
    units = s.encode('utf-16-le')
    return long_int(len(units) // 2) + units
def double(v): return struct.pack('<d', v)


def collection_fields(items=b'', count=0, owner='True'):
    return string(owner) + string('dupAccept') + string('False') + long_int(count) + items


def obj(ident, class_name, fields):
    return long_int(ident) + string(class_name) + fields


def queue(values):
    return long_int(len(values)) + b''.join(values)


def request(values, service=4, ident=5):
    return word(service) + word(ident) + queue(values)


def response(values, code=0, message=''):
    head = word(code) + (string(message) if code else b'')
    return head + queue(values)


scalars = [
    b'\x04\x01', b'\x05' + word(0x41), b'\x06' + word(0xFFFE), b'\x07\xFF',
    b'\x08' + long_int(7), b'\x09' + struct.pack('<q', -1), b'\x0A\x09', b'\x0B' + word(9),
    b'\x0C' + struct.pack('<I', 9), b'\x0D' + struct.pack('<f', 1.5), b'\x0E' + double(2.5),
    b'\x0F' + double(3.5), b'\x10' + struct.pack('<q', 15000), b'\x11' + double(46000.5),
    b'\x12' + string('ab'), b'\x13' + long_int(2) + b'\xC3\xA4', b'\x14' + bytes(range(16)),
    b'\x01' + long_int(3) + b'abc', b'\x02' + long_int(2) + b'BM', b'\x03' + long_int(0),
]

item = obj(2, 'THalvernRemoteParamsQueue', queue([b'\x08' + long_int(1)]))
objects = [
    b'\x00' + obj(1, 'THalvernArrayList', collection_fields(item, 1)),
    b'\x00' + obj(1, 'THalvernLinkedList', collection_fields(item + long_int(2), 2, 'False')),
    b'\x00' + obj(1, 'THalvernHashSet', long_int(16) + double(0.75) + collection_fields(item, 1)),
    b'\x00' + obj(1, 'THalvernHashMap', long_int(16) + double(0.75) + long_int(1) + item +
                 obj(3, 'THalvernRemoteRequest', request([]))),
    b'\x00' + obj(1, 'THalvernQueue', collection_fields(item, 1)),
    b'\x00' + obj(1, 'THalvernStack', collection_fields(item, 1)),
    b'\x00' + obj(1, 'THalvernRemoteResponse', response([b'\x12' + string('x')], 2, 'y')),
    b'\x00' + long_int(0),
]

seeds = {
    'empty_request': request([]),
    'request_longint_string': request([b'\x08' + long_int(7), b'\x12' + string('ab')]),
    'response_ok': response([]),
    'response_error': response([], 2, 'x'),
    'all_scalars': response(scalars),
    'page': response([b'\x12' + string('<html><body>5a</body></html>')]),
}
for index, value in enumerate(objects):
    seeds['object_%d' % index] = response([value])

target = os.path.join(HERE, 'corpus', 'fuzz_remote_messages')
os.makedirs(target, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(target, name), 'wb') as f:
        f.write(data)
