// Reads the facts of one snapshot from a player with the npm package "sonos":
// transport state, position info, volume, mute and media info, N times in a row.
// Usage: node snapshot_sonos.cjs NODE_MODULES_DIR ADDRESS COUNT
const path = require('path');
const { Sonos } = require(path.join(process.argv[2], 'sonos'));

async function main() {
  const device = new Sonos(process.argv[3], 1400);
  const count = Number(process.argv[4]);
  const once = async () => {
    await device.getCurrentState();
    await device.currentTrack();
    await device.getVolume();
    await device.getMuted();
    await device.avTransportService().GetMediaInfo();
  };
  for (let i = 0; i < 20; i++) await once();
  const latencies = [];
  const cpuStart = process.cpuUsage();
  for (let i = 0; i < count; i++) {
    const t0 = process.hrtime.bigint();
    await once();
    latencies.push(Number(process.hrtime.bigint() - t0) / 1000);
  }
  const cpu = process.cpuUsage(cpuStart);
  latencies.sort((a, b) => a - b);
  const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))];
  console.log(JSON.stringify({
    p50_us: at(0.5), p99_us: at(0.99), cpu_us_per_snapshot: (cpu.user + cpu.system) / count,
  }));
}

main().catch((e) => { console.error(e); process.exit(1); });
