// Trade replies for the browser tests, made from the real replies of the shared data folder with
// only the members a scenario is about changed.
import { tradeFile } from './harness.mjs';

const real2026 = JSON.parse(tradeFile('fetch.2026-01.json')).result;
const realWhisper = JSON.parse(tradeFile('fetch.with-whisper.json')).result;

// A search reply naming n results, with the total the site would report.
export function searchReply(n, total = n, id = 'Q' + total) {
  const result = [];
  for (let i = 0; i < n; i++) result.push(`${id.toLowerCase()}${String(i).padStart(4, '0')}`);
  return JSON.stringify({ id, complexity: 3, result, total });
}

// A fetch reply of listings, each a real 2026 listing (no whisper, no character, a fee, online
// null) or, with withWhisper: true, a real listing that carries a whisper and a character name;
// every other member given replaces the listing's own.
export function fetchReply(wanted) {
  const result = wanted.map((s, i) => {
    const from = s.withWhisper ? realWhisper : real2026;
    const base = structuredClone(from[i % from.length]);
    const l = base.listing;
    if ('amount' in s) l.price.amount = s.amount;
    if ('currency' in s) l.price.currency = s.currency;
    if ('indexed' in s) l.indexed = s.indexed;
    if ('online' in s) l.account.online = s.online;
    if ('account' in s) l.account.name = s.account;
    if (typeof s.whisper === 'string') l.whisper = s.whisper;
    if ('name' in s) base.item.name = s.name;
    if ('typeLine' in s) base.item.typeLine = s.typeLine;
    return base;
  });
  return JSON.stringify({ result });
}

export const realWhisperListings = realWhisper;
