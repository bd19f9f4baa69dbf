// The node `wechat` middleware as its README sets it up under express:
// token check, and every text message answered with the sample plug-in's
// eight-article news reply. Prints "listening on port N" once it listens.
//   node wechat_server.js TOKEN
const express = require('express');
const wechat = require('wechat');

const token = process.argv[2];
const articles = [];
for (let k = 1; k <= 8; ++k) {
  articles.push({
    title: '图文' + k,
    description: '',
    picurl: 'https://mmbiz.qpic.cn/mmbiz_jpg/sample/cover.jpg',
    url: 'https://mp.weixin.qq.com/s/sample-article',
  });
}

const app = express();
app.use('/wx', wechat(token, (req, res) => res.reply(articles)));
const server = app.listen(0, '127.0.0.1', () => {
  process.stderr.write('listening on port ' + server.address().port + '\n');
});
