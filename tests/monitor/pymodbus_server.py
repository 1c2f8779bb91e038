#!/usr/bin/python3
"""A Modbus server from Debian's python3-pymodbus for the register exchange's tests.

Input registers and holding registers share one block, so a write with
function 6 shows in the next read with function 4. Usage:
  pymodbus_server.py tcp PORT VALUE...
  pymodbus_server.py rtu DEVICE VALUE...
"""
import logging
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)

logging.disable(logging.CRITICAL)


def main():
    kind, where = sys.argv[1], sys.argv[2]
    values = [int(v, 0) for v in sys.argv[3:]]
    block = ModbusSequentialDataBlock(0, values)
    slave = ModbusSlaveContext(ir=block, hr=block, zero_mode=True)
    context = ModbusServerContext(slaves=slave, single=True)
    print("ready", flush=True)
    if kind == "tcp":
        from pymodbus.server import StartTcpServer
        StartTcpServer(context=context, address=("127.0.0.1", int(where)))
    else:
        from pymodbus.server import StartSerialServer
        from pymodbus.transaction import ModbusRtuFramer
        StartSerialServer(context=context, framer=ModbusRtuFramer, port=where,
                          baudrate=115200, bytesize=8, parity="N", stopbits=1,
                          timeout=0.005)


if __name__ == "__main__":
    main()
