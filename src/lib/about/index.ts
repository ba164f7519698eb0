export { SERIAL_PLACEHOLDER, groupSerial } from './serial.ts';
