#!/usr/bin/python3
"""A Modbus server from Debian's python3-pymodbus for the register exchange's tests.

Input registers and holding registers share one block, so a write with
function 6 shows in the next read with function 4. Usage:
  pymodbus_server.py tcp PORT VALUE...     (port 0: any free port)
  pymodbus_server.py rtu DEVICE VALUE...
Prints "ready PORT" (TCP) or "ready" (RTU) once it listens or holds the port,
so a test can start its client at once.
"""
import asyncio
import logging
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server.async_io import ModbusSerialServer, ModbusTcpServer
from pymodbus.transaction import ModbusRtuFramer

logging.disable(logging.CRITICAL)


async def serve_tcp(context, port):
    server = ModbusTcpServer(context, address=("127.0.0.1", port), allow_reuse_address=True)
    serving = asyncio.create_task(server.serve_forever())
    await server.serving
    print("ready %d" % server.server.sockets[0].getsockname()[1], flush=True)
    await serving


async def serve_rtu(context, device):
    server = ModbusSerialServer(context, framer=ModbusRtuFramer, port=device, baudrate=115200,
                                bytesize=8, parity="N", stopbits=1, timeout=0.005)
    await server.start()
    if server.transport is None:
        sys.exit("cannot open " + device)
    print("ready", flush=True)
    await server.serve_forever()


def main():
    kind, where = sys.argv[1], sys.argv[2]
    values = [int(v, 0) for v in sys.argv[3:]]
    block = ModbusSequentialDataBlock(0, values)
    slave = ModbusSlaveContext(ir=block, hr=block, zero_mode=True)
    context = ModbusServerContext(slaves=slave, single=True)
    if kind == "tcp":
        asyncio.run(serve_tcp(context, int(where)))
    else:
        asyncio.run(serve_rtu(context, where))


if __name__ == "__main__":
    main()
